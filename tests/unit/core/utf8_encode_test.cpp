#include "runtime/core/utf8_encode.h"

#include <random>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "test_support.h"

namespace zan {
namespace {

using Bytes = std::vector<u8>;

// Code points at the edges of each UTF-8 length, with their encodings
// written out by hand.
struct Known {
    u32 cp;
    Bytes utf8;
};
const std::vector<Known> kKnown = {
    {0x00, {0x00}},
    {0x41, {0x41}},
    {0x7F, {0x7F}},
    {0x80, {0xC2, 0x80}},
    {0xE9, {0xC3, 0xA9}},
    {0xFF, {0xC3, 0xBF}},
    {0x43F, {0xD0, 0xBF}},
    {0x7FF, {0xDF, 0xBF}},
    {0x800, {0xE0, 0xA0, 0x80}},
    {0x65E5, {0xE6, 0x97, 0xA5}},
    {0xFFFD, {0xEF, 0xBF, 0xBD}},
    {0xFFFF, {0xEF, 0xBF, 0xBF}},
    {0x10000, {0xF0, 0x90, 0x80, 0x80}},
    {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
    {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
};

// A text as units of the given size (little-endian, as text is stored).
Bytes units(const std::vector<u32>& cps, u32 unit) {
    Bytes out;
    for (u32 cp : cps)
        for (u32 k = 0; k < unit; k++) out.push_back(static_cast<u8>(cp >> (8 * k)));
    return out;
}

// The narrowest unit that holds every code point.
u32 narrowest(const std::vector<u32>& cps) {
    u32 widest = 0;
    for (u32 cp : cps) widest = cp > widest ? cp : widest;
    return widest < 0x100 ? 1 : widest < 0x10000 ? 2 : 4;
}

// Encodes into a buffer with guard bytes after the length announced, and
// checks that length and that no guard byte was touched.
Bytes encoded(const Bytes& text, u32 unit) {
    size_t n = text.size() / unit;
    size_t length = utf8_encoded_length(text.data(), n, unit);
    Bytes out(length + 32, 0xA5);
    u8* end = utf8_encode_units(text.data(), n, unit, out.data());
    EXPECT_EQ(static_cast<size_t>(end - out.data()), length);
    for (size_t i = length; i < out.size(); i++) EXPECT_EQ(out[i], 0xA5) << "guard byte " << i;
    out.resize(length);
    return out;
}

TEST(Utf8Encode, EveryEdgeOfEveryLengthInEveryUnitThatHoldsIt) {
    for (const Known& k : kKnown) {
        for (u32 unit : {1u, 2u, 4u}) {
            if (unit < narrowest({k.cp})) continue;
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << k.cp << " unit " << unit);
            EXPECT_EQ(encoded(units({k.cp}, unit), unit), k.utf8);
        }
    }
}

TEST(Utf8Encode, MixedTextsOfEveryLengthMatchTheEncodingsJoined) {
    // ASCII runs of random length between characters from the table, so
    // that the others fall at every place in a block of sixteen.
    std::mt19937 rng(20261213);
    for (int round = 0; round < 400; round++) {
        std::vector<u32> cps;
        Bytes expected;
        size_t target = rng() % 120;
        while (cps.size() < target) {
            if (rng() % 3) {
                u32 c = 0x20 + rng() % 0x5F;
                cps.push_back(c);
                expected.push_back(static_cast<u8>(c));
            } else {
                const Known& k = kKnown[rng() % kKnown.size()];
                cps.push_back(k.cp);
                expected.insert(expected.end(), k.utf8.begin(), k.utf8.end());
            }
        }
        for (u32 unit : {1u, 2u, 4u}) {
            if (unit < narrowest(cps)) continue;
            SCOPED_TRACE(testing::Message() << "round " << round << " unit " << unit);
            EXPECT_EQ(encoded(units(cps, unit), unit), expected);
        }
    }
}

TEST(Utf8Encode, EmptyTextAndLongAsciiRuns) {
    for (u32 unit : {1u, 2u, 4u}) {
        EXPECT_EQ(encoded(Bytes{}, unit), Bytes{});
        std::vector<u32> cps;
        Bytes expected;
        for (u32 i = 0; i < 1000; i++) {
            cps.push_back(0x21 + i % 90);
            expected.push_back(static_cast<u8>(0x21 + i % 90));
        }
        EXPECT_EQ(encoded(units(cps, unit), unit), expected);
    }
}

[[noreturn]] void raise_only(Err id, const ValueCell*, const ValueCell*, const ValueCell*) {
    EXPECT_EQ(id, Err::script_invalid_char);
    raise_code(THROW_ERROR);
}

class Utf8EncodeRaises : public test::RuntimeTest {
protected:
    void SetUp() override {
        test::RuntimeTest::SetUp();
        set_error_raiser(raise_only);
    }
    void TearDown() override { set_error_raiser(nullptr); }
};

TEST_F(Utf8EncodeRaises, AUnitAboveTheRangeIsInvalidWhereverItIs) {
    for (size_t at : {size_t(0), size_t(5), size_t(16), size_t(39)}) {
        std::vector<u32> cps(40, 0x61);
        cps[at] = 0x110000;
        Bytes text = units(cps, 4);
        Bytes out(200);
        EXPECT_THROW(utf8_encoded_length(text.data(), cps.size(), 4), ThrowSignal) << at;
        EXPECT_THROW(utf8_encode_units(text.data(), cps.size(), 4, out.data()), ThrowSignal) << at;
    }
}

}  // namespace
}  // namespace zan
