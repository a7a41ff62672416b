// The table that says which function bodies hold a kept form: which entry a
// body gets, and which body gives its entry up when the two entries of a
// pair are both taken.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/eval/interp/form_body.h"

namespace zan {
namespace {

constexpr u32 TABLE = 1u << BODY_FORM_TABLE_BITS;

// Keeps the interpreter's table as it was around each test (the tests
// empty it and fill it with made-up nodes).
class BodyFormEntries : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved_, g_body_form_keys, sizeof saved_);
        empty();
    }
    static void empty() { std::memset(g_body_form_keys, 0, sizeof(BodyFormKey) * TABLE); }
    void TearDown() override { std::memcpy(g_body_form_keys, saved_, sizeof saved_); }

    // One call of the body at node n as the call's look at the table makes
    // it (its calls counted up to the read); its entry.
    static u32 call(Node n) {
        bool fresh;
        u32 slot = body_form_entry(n, 0, &fresh);
        BodyFormKey& k = g_body_form_keys[slot];
        if (!fresh && k.calls < BODY_FORM_READ_AT) k.calls++;
        return slot;
    }
    static bool holds(Node n) {
        for (const BodyFormKey& k : g_body_form_keys)
            if (k.node == n) return true;
        return false;
    }
    static u32 calls_of(Node n) {
        for (const BodyFormKey& k : g_body_form_keys)
            if (k.node == n) return k.calls;
        return 0;
    }
    // count distinct nodes from 1000 on whose own slot is slot.
    static std::vector<Node> nodes_at(u32 slot, u32 count) {
        std::vector<Node> out;
        for (Node n = 1000; out.size() < count; n++)
            if (body_form_slot(n) == slot) out.push_back(n);
        return out;
    }

private:
    BodyFormKey saved_[TABLE];
};

TEST_F(BodyFormEntries, TwoBodiesCalledInTurnBothReachTheirRead) {
    // The pair is held by two bodies called often before and not since;
    // then two new bodies, whose slots are the same or side by side, are
    // called in turn (a function and the one it calls, say): both must
    // keep an entry and reach their read, whichever slots they own.
    const u32 slot = 10;
    for (u32 second : {slot, slot ^ 1}) {
        empty();
        std::vector<Node> a = nodes_at(slot, 3), b = nodes_at(second, 4);
        Node old1 = a[0], old2 = a[1], f = a[2], g = b[3];
        for (int k = 0; k < 5; k++) call(old1);
        for (int k = 0; k < 5; k++) call(old2);
        ASSERT_TRUE(holds(old1) && holds(old2));
        for (int k = 0; k < 10; k++) {
            call(f);
            call(g);
        }
        EXPECT_EQ(calls_of(f), BODY_FORM_READ_AT) << "second slot " << second;
        EXPECT_EQ(calls_of(g), BODY_FORM_READ_AT) << "second slot " << second;
        EXPECT_FALSE(holds(old1) || holds(old2));
    }
}

TEST_F(BodyFormEntries, ABodyCalledAllAlongKeepsItsEntryWhileOthersComeAndGo) {
    // Functions made anew (a new body each) called between the calls of one
    // body that is called all along: that body's entry stays its own, its
    // calls are never counted again from one.
    const u32 slot = 20;
    std::vector<Node> n = nodes_at(slot, 40);
    Node hot = n[0];
    for (int k = 0; k < 5; k++) call(hot);
    const u32 at = call(hot);
    for (u32 k = 1; k < n.size(); k++) {
        call(n[k]);
        call(n[k]);
        EXPECT_EQ(call(hot), at) << "after body " << k;
        EXPECT_EQ(calls_of(hot), BODY_FORM_READ_AT);
    }
}

TEST_F(BodyFormEntries, ABodyInItsOwnEntryOrTheOneBesideIsFoundThere) {
    // Two bodies of one slot both find their entries again, each call
    // telling fresh only when the entry was taken then.
    const u32 slot = 33;
    std::vector<Node> n = nodes_at(slot, 2);
    bool fresh;
    u32 first = body_form_entry(n[0], 0, &fresh);
    EXPECT_TRUE(fresh);
    u32 second = body_form_entry(n[1], 0, &fresh);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(first ^ second, 1u);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(body_form_entry(n[0], 0, &fresh), first);
        EXPECT_FALSE(fresh);
        EXPECT_EQ(body_form_entry(n[1], 0, &fresh), second);
        EXPECT_FALSE(fresh);
    }
    // The same node at another head is another body.
    body_form_entry(n[0], 5, &fresh);
    EXPECT_TRUE(fresh);
}

}  // namespace
}  // namespace zan
