#!/usr/bin/env python3
"""Runs generated programs with the evaluator's fast paths on and off and
compares what comes out.

With ZAN_FORMS=off the walker evaluates everything; its behaviour is the
reference. Each seed gives a small program (random.Random(seed), so the same
seed always writes the same program) of the shapes the fast paths take:
integer and float arithmetic near the overflow bounds, division and
remainder by zero, pick/select/put/append, the conditionals (all, any and
case among them, as values, operands and while's conditions),
loop/repeat/while/until/forever/foreach/forall bodies (some of plain integer
statements with parens), functions with locals and refinements, paths
read and set through objects, blocks and maps (and their words given
other values), recursion to "stack overflow" (its depth printed), words
given a function or an operator in the middle of a loop, calls of
functions standing as a loop's statement or a set-word's value (the
function redefined or its word given a value mid-loop, a callee that
breaks, continues, edits the body or changes a word of the caller, an
argument of the wrong type, an error inside the callee), blocks edited
while they run (their set-paths storing into their own cells), function bodies of integer statements called many times
(from loops and at other depths, paths over their arguments among them), errors caught by try and
one left uncaught at the end, calls inside parens and as operands at every
round of a loop (the function's word given a value or another function
midway), and loops over float and mixed
integer/float statements (NaN, infinities from overflow into float,
integer overflow into float, zero divisors, = approximate against ==
exact, float comparisons driving if, either, while and until), bodies
changed by every route that changes a block in place while their forms run
or between their entries, loops of calls of the actions with fast
helpers on values of every kind (an owned string, an integer appended to a
string, conditionals as their arguments, an action made with a narrower
spec), and trees of blocks made by reduce of a literal block and walked
through paths and datatype predicates (the predicate redefined, the
literal block edited, collections between the calls), and conditionals
whose branches hold several statements (exits, errors, words given
functions and blocks edited among them). The program runs as a script both ways; the
standard output (values, error texts with their lines, depths), the
standard error and the exit status must be the same.

usage: forms_differential.py ZAN [--seeds N] [--first S] [--show SEED]
                                  [--keep DIR] [--jobs J] [--body-recursion]
                                  [--type-tests]
  --seeds N   how many seeds to run (default 40)
  --first S   the first seed (default 1)
  --show SEED print the program of one seed and exit
  --keep DIR  write the program of every seed that differs into DIR
  --body-recursion  also two functions calling each other (a body's form
              waiting on its own function's call), with exits, errors
              and changes made at one depth
  --type-tests  also loops and a function testing datatypes with the
              predicates (as conditions, operands and arguments, their
              words given other values mid-loop) and taking index? of
              series positions
  --jobs J    programs run at once (default 1)
"""
import argparse
import concurrent.futures
import os
import shutil
import random
import subprocess
import sys
import tempfile

TIMEOUT = 120

INT_EDGES = ["2147483647", "-2147483648", "2147483646", "65536", "-1", "0",
             "1", "7", "46341", "-46341"]
FLOATS = ["1.5", "-0.25", "3.0", "1e308", "2.5e-3", "0.0", "0.1", "-0.0"]
INT_VARS = ["a", "b", "c"]
ALL_OPS = ["+", "-", "*", "/", "<", ">", "=", "<>", "<=", ">=", "==", "//"]
MATH_OPS = ["+", "-", "*", "/"]
FLOAT_ATOMS = ["fx", "fy", "fx", "fy", "1.5", "-0.25", "0.1", "0.2", "0.3", "1e308", "-1e308",
               "2.5e-3", "0.0", "-0.0", "(0.0 / 0.0)", "(1e308 * 10)", "2147483647.0"]
FLOAT_OPS = ["+", "-", "*", "/", "+", "*", "<", ">", "<=", ">=", "=", "<>", "==", "%"]


class Gen:
    def __init__(self, seed, body_recursion=False, type_tests=False):
        self.body_recursion = body_recursion
        self.type_tests = type_tests
        self.r = random.Random(seed)
        self.depth = 0
        self.loop_words = []   # counters of the loops around the point

    def pick(self, xs):
        return self.r.choice(xs)

    def chance(self, p):
        return self.r.random() < p

    # ---- expressions --------------------------------------------------

    def int_atom(self):
        k = self.r.random()
        if k < 0.35:
            return self.pick(INT_VARS + self.loop_words)
        if k < 0.55:
            return self.pick(INT_EDGES)
        if k < 0.62:
            return "fv"
        if k < 0.68:
            return self.pick(["o/x", "o/in/x", "blk/1", "m/1", "o/:w"])
        return str(self.r.randint(-20, 40))

    def operand(self, depth):
        if depth > 0 and self.chance(0.25):
            return "(" + self.expr(depth - 1) + ")"
        if depth > 0 and self.chance(0.2):
            return self.call_expr(depth - 1)
        if self.chance(0.08):
            return self.pick(FLOATS)
        return self.int_atom()

    def expr(self, depth=2):
        e = self.operand(depth)
        for _ in range(self.r.randint(0, 3)):
            op = self.pick(MATH_OPS if self.chance(0.7) else ALL_OPS)
            e += f" {op} {self.operand(depth)}"
        return e

    def cond(self):
        if self.chance(0.12):
            return self.logic_expr(1)
        k = self.r.random()
        if k < 0.6:
            return f"{self.operand(1)} {self.pick(['<', '>', '=', '<>', '<=', '>='])} {self.operand(1)}"
        if k < 0.75:
            return self.pick(["true", "false", "none", "t", "select m 1"])
        if k < 0.85:
            return "t: " + f"{self.operand(1)} < {self.operand(1)}"
        if k < 0.93:
            return f"pick blk {self.operand(0)}"
        # (Helpers whose value is never unset!, alone or to a set-word.)
        return self.pick(["", "t: "]) + f"{self.pick(['even?', 'odd?'])} {self.operand(1)}"

    def logic_expr(self, depth):
        """all or any over a literal block of conditions, values of every
        truth (none, false, 0, ""), set-words, calls and nested all/any; or
        case over pairs of a condition and a block (a break among them)."""
        if self.chance(0.1):
            return self.switch_expr()
        if self.chance(0.12):
            pairs = " ".join(f"{self.cond()} [{self.pick([self.operand(1), 'break', ''])}]"
                             for _ in range(self.r.randint(0, 3)))
            return f"case [{pairs}]"
        items = []
        for _ in range(self.r.randint(0, 3)):
            k = self.r.random()
            if k < 0.4:
                items.append(self.cond())
            elif k < 0.6:
                items.append(self.operand(1))
            elif k < 0.72:
                items.append(self.pick(["0", '""', "none", "false", "true", "t", "'w"]))
            elif k < 0.84:
                items.append(f"t: {self.operand(1)} {self.pick(['<', '>', '='])} {self.operand(1)}")
            elif k < 0.92 and depth > 0:
                items.append(self.logic_expr(depth - 1))
            else:
                items.append(self.call_expr(1))
        return f"{self.pick(['all', 'any'])} [{' '.join(items)}]"

    def switch_expr(self):
        """switch over a literal block of cases of several types (integers,
        words, a lit-word, a string, a char, none's word, a float), some
        sharing a branch, one perhaps without a branch after it; the value
        an integer expression or a word holding a word, a string or a char;
        branches of one statement (a store, an append, a break) or empty;
        now and then /default, and the case block changed by a statement."""
        value = self.pick([self.operand(1), self.operand(0), "sv", "sv", "sc",
                           f"remainder {self.operand(0)} 3"])
        cells = []
        for _ in range(self.r.randint(0, 5)):
            cells.append(self.pick(["0", "1", "2", "-1", "7", "x", "y", "X", "'x", '"x"',
                                    '"X"', '#"a"', '#"A"', "none", "1.0",
                                    "2147483647"]))
            if self.chance(0.75):
                cells.append("[" + self.pick([self.operand(1), "break", "",
                                              f"{self.pick(INT_VARS)}: {self.expr(1)}",
                                              f"append blk {self.operand(0)}",
                                              f"t: {self.operand(0)}"]) + "]")
        if self.chance(0.15):
            return f"switch/default {value} [{' '.join(cells)}] [{self.operand(1)}]"
        return f"switch {value} [{' '.join(cells)}]"

    def call_expr(self, depth):
        k = self.r.random()
        if k < 0.3:
            return f"remainder {self.operand(depth)} {self.operand(depth)}"
        if k < 0.45:
            return f"pick blk {self.operand(depth)}"
        if k < 0.55:
            return f"select m {self.operand(depth)}"
        if k < 0.65:
            return f"fa {self.operand(depth)} {self.operand(depth)}"
        if k < 0.75:
            return f"fb/twice {self.operand(depth)}"
        if k < 0.85:
            return f"fb {self.operand(depth)}"
        if k < 0.92:
            return f"either {self.cond()} [{self.operand(depth)}] [{self.operand(depth)}]"
        if k < 0.96:
            # A function made where it is called, from a literal spec or
            # from one a statement may change.
            return self.pick([
                f"(fm: func [x /twice] [either twice [x * 2] [x + a]] fm {self.operand(depth)})",
                f"(fm: func fs [x + a] fm {self.operand(depth)})",
                f"(fm: has [z] [z: a * 2] fm)",
            ])
        if k < 0.985:
            # find, to and a block's length through their helpers (or the
            # actions, for what the helpers decline).
            return self.pick([f"to integer! {self.operand(depth)}",
                              f"index? any [find blk {self.operand(depth)} blk]",
                              f"to integer! to char! {self.operand(depth)}"])
        return f"g {self.operand(depth)}"

    # ---- statements ---------------------------------------------------

    def block(self, n=None):
        n = n if n is not None else self.r.randint(1, 4)
        self.depth += 1
        body = " ".join(self.stmt() for _ in range(n))
        self.depth -= 1
        return "[" + body + "]"

    def plain_expr(self, depth=2):
        """Integer operators over words, literals and parens only: the shape
        the loops run without the walker (a float or a zero divisor hands a
        round back to it)."""
        return self.op_expr(self.int_atom, ['%', 'and', 'or', '<'], depth, 0.3)

    def op_expr(self, atom, ops, depth, paren):
        """Up to four operands of atom() joined by operators (MATH_OPS and
        ops), each operand a paren of the same kind with chance paren while
        depth lasts."""
        def operand():
            if depth > 0 and self.chance(paren):
                return "(" + self.op_expr(atom, ops, depth - 1, paren) + ")"
            return atom()
        e = operand()
        for _ in range(self.r.randint(0, 3)):
            e += f" {self.pick(MATH_OPS + ops)} {operand()}"
        return e

    # ---- floats ---------------------------------------------------------

    def float_operand(self, depth):
        k = self.r.random()
        if depth > 0 and k < 0.2:
            return "(" + self.float_expr(depth - 1) + ")"
        if k < 0.65:
            return self.pick(FLOAT_ATOMS)
        if k < 0.85:
            return self.pick(INT_EDGES + ["0", "2", "3"])
        return self.pick(INT_VARS + self.loop_words)

    def float_expr(self, depth=2):
        """Float, integer and mixed operands: a float from the first float
        operand or integer overflow on, errors from zero divisors and
        remainder or comparisons of other datatypes."""
        e = self.float_operand(depth)
        for _ in range(self.r.randint(0, 3)):
            op = self.pick(MATH_OPS if self.chance(0.6) else FLOAT_OPS)
            e += f" {op} {self.float_operand(depth)}"
        return e

    def float_cond(self):
        return (f"{self.float_operand(1)} {self.pick(['<', '>', '<=', '>=', '=', '<>', '=='])} "
                f"{self.float_operand(1)}")

    def float_stmt(self):
        k = self.r.random()
        if k < 0.45:
            return f"{self.pick(['fx', 'fy'])}: {self.float_expr()}"
        if k < 0.6:
            return f"if {self.float_cond()} [{self.pick(['fx', 'fy'])}: {self.float_expr(1)}]"
        if k < 0.7:
            return (f"either {self.float_cond()} [fy: {self.float_expr(1)}] "
                    f"[fx: {self.float_expr(1)}]")
        if k < 0.8:
            return f"t: {self.float_cond()}"
        if k < 0.88:
            return f"if {self.float_cond()} [break]"
        return f"{self.pick(INT_VARS)}: {self.float_expr(1)}"

    def float_loop(self):
        """A loop over float statements, its count or its test a float's."""
        n = self.r.randint(0, 6)
        body = " ".join(self.float_stmt() for _ in range(self.r.randint(1, 4)))
        w = f"q{self.depth}"
        k = self.r.random()
        if k < 0.25:
            return f"{w}: 0.0 while [{w} < {n}] [{w}: {w} + 0.5 {body}]"
        if k < 0.45:
            return f"{w}: 0.0 until [{body} {w}: {w} + 1 {w} >= {n}.5]"
        if k < 0.6:
            return f"{w}: 0 while [{w} < {n}] [{w}: {w} + 1 {body}]"
        if k < 0.8:
            return f"loop {n} [{body}]"
        if k < 0.9:
            return f"repeat {w} {n} [{body}]"
        items = " ".join(self.pick(FLOAT_ATOMS[4:] + ["1", "-3"]) for _ in range(n))
        return f"foreach {w} [{items}] [fx: fx + {w} {body}]"

    def body(self):
        """A loop's body: now and then one of plain statements only, or of
        statements reading and storing paths."""
        if self.chance(0.2):
            return self.path_body()
        if self.chance(0.1):
            # A switch beside a plain statement, the word it reads changed
            # by the round now and then.
            sw = [self.switch_expr(), f"{self.pick(INT_VARS)}: {self.plain_expr()}"]
            if self.chance(0.3):
                sw.append(f"sv: pick [x y X z] {self.pick(['a', 'b', 'c', '2'])}")
            self.r.shuffle(sw)
            return "[" + " ".join(sw) + "]"
        if not self.chance(0.35):
            return self.block()
        n = self.r.randint(1, 3)
        stmts = [f"{self.pick(INT_VARS)}: {self.plain_expr()}" for _ in range(n)]
        if self.chance(0.4):
            # A call of a function among them.
            stmts.insert(self.r.randint(0, n), self.user_call_stmt())
        return "[" + " ".join(stmts) + "]"

    # ---- loop bodies of paths ------------------------------------------

    def path_operand(self):
        k = self.r.random()
        if k < 0.55:
            return self.pick(["po/x", "po/y", "po/in/x", "pb/1", "pb/2", "pm/a", "pm/b",
                              "pm/7", "pm/\"s\"", "ps/2", ":po/x", "pb/2/1", "po/in/y",
                              "po/:w", "pb/:b", "pb/:b/1"])
        if k < 0.7:
            # Outside the block, a key the map lacks, a missing field, a
            # function reached, a head word that holds no series.
            return self.pick(["pb/5", "pb/0", "pb/-1", "pm/zz", "po/nope", "po/f 2",
                              "ps/9", "pq/x", "fb/twice 3", "pb/:a"])
        if k < 0.85:
            return self.pick(INT_EDGES)
        return self.pick(INT_VARS + self.loop_words)

    def path_expr(self):
        e = self.path_operand()
        for _ in range(self.r.randint(0, 2)):
            e += f" {self.pick(MATH_OPS + ['%', 'and', '<'])} {self.path_operand()}"
        if self.chance(0.15):
            e = f"({e}) + {self.path_operand()}"
        return e

    def path_body(self):
        """Statements that read and store paths of objects (one and two
        levels), blocks by position, maps by key and strings by position,
        and now and then one that changes what the paths meet in the middle
        of the loop: a field given a function or removed, the head word
        given another object or a block, a key given none."""
        stmts = []
        for _ in range(self.r.randint(1, 4)):
            k = self.r.random()
            if k < 0.5:
                target = self.pick(["po/x", "po/y", "po/in/x", "pb/1", "pb/3", "pb/5", "pm/a",
                                    "pm/c", "pm/7", "pb/2/1", "po/:w", "pb/:b", "pm/:w"])
                stmts.append(f"{target}: {self.path_expr()}")
            elif k < 0.8:
                stmts.append(f"{self.pick(INT_VARS)}: {self.path_expr()}")
            else:
                w = self.pick(self.loop_words) if self.loop_words else "a"
                what = self.pick(["po/x: func [] [7]", "po/y: :add", "unset in po 'y",
                                  "po: make object! [y: 1 x: 2 in: po/in]", "po: pb",
                                  "po/in: make object! [x: 9]", "pm/a: none", "pb: next pb",
                                  "pb/2: [5 6]", "po: make object! [x: 4]", "pm: pb",
                                  "ps: \"zyx\""])
                stmts.append(f"if {w} = {self.r.randint(0, 4)} [{what}]")
        return "[" + " ".join(stmts) + "]"

    def loop_stmt(self):
        k = self.r.random()
        count = self.r.randint(0, 6)
        if k < 0.25:
            return f"loop {count} {self.body()}"
        if k < 0.5:
            w = f"i{self.depth}"
            self.loop_words.append(w)
            b = self.body()
            self.loop_words.pop()
            return f"repeat {w} {count} {b}"
        if k < 0.65:
            w = f"n{self.depth}"
            return (f"{w}: 0 while [{w} < {count}] "
                    f"[{w}: {w} + 1 {self.body()[1:-1]}]")
        if k < 0.72:
            w = f"u{self.depth}"
            return (f"{w}: 0 until [{self.body()[1:-1]} "
                    f"{w}: {w} + 1 {w} >= {count}]")
        if k < 0.8:
            # The rounds run through the form up to the break's test, which
            # the walker takes.
            w = f"v{self.depth}"
            return (f"{w}: 0 forever [{self.body()[1:-1]} "
                    f"{w}: {w} + 1 if {w} >= {count} [break]]")
        items = " ".join(self.pick(INT_EDGES + ["3", "4", "-5"]) for _ in range(count))
        if k < 0.9:
            w = f"e{self.depth}"
            self.loop_words.append(w)
            b = self.body()
            self.loop_words.pop()
            return f"foreach {w} [{items}] {b}"
        # forall's word holds the series; the body reads its first value,
        # or (a body of plain statements) counts the rounds only.
        w = f"s{self.depth}"
        if self.chance(0.5):
            return f"{w}: [{items}] forall {w} {self.body()}"
        v = f"f{self.depth}"
        self.loop_words.append(v)
        b = self.body()
        self.loop_words.pop()
        return f"{w}: [{items}] forall {w} [{v}: first {w} {b[1:-1]}]"

    def stmt(self):
        k = self.r.random()
        nested = self.depth < 3
        if k < 0.25:
            return f"{self.pick(INT_VARS)}: {self.expr()}"
        if k < 0.3:
            return f"fv: {self.pick(FLOATS)} {self.pick(MATH_OPS)} {self.operand(1)}"
        if k < 0.37:
            return f"append blk {self.expr(1)}"
        if k < 0.4:
            # A block's values turned round or overwritten (its length kept).
            return self.pick([f"t: take blk append blk t",
                              f"poke blk 1 {self.expr(1)}",
                              f"poke blk length? blk {self.operand(1)}"])
        if k < 0.47:
            return f"put m {self.operand(0)} {self.expr(1)}"
        if k < 0.52:
            return f"{self.pick(INT_VARS)}: {self.call_expr(1)}"
        if k < 0.6 and nested and self.chance(0.5):
            # switch as a statement, a set-word's value or an argument; the
            # word it reads given another value now and then.
            return self.pick([self.switch_expr(), f"t: {self.switch_expr()}",
                              f"append blk {self.switch_expr()}",
                              f"sv: pick [x y X z] {self.r.randint(1, 4)}",
                              "sv: " + self.pick(['"x"', '#"a"', '1', 'none'])])
        if k < 0.6 and nested:
            kind = self.r.random()
            if kind < 0.4:
                return f"if {self.cond()} {self.block()}"
            if kind < 0.6:
                return f"unless {self.cond()} {self.block()}"
            return f"either {self.cond()} {self.block()} {self.block()}"
        if k < 0.75 and nested:
            return self.float_loop() if self.chance(0.3) else self.loop_stmt()
        if k < 0.8 and self.loop_words and self.chance(0.3):
            # all/any as a statement's value, an operand, or while's condition
            # (the condition's set-word counting the rounds).
            w = f"q{self.depth}"
            return self.pick([f"t: {self.logic_expr(1)}",
                              f"append blk {self.logic_expr(1)}",
                              f"{w}: 0 while [all [{w}: {w} + 1 {w} < 4 {self.cond()}]] [c: c + 1]",
                              f"{w}: 0 while [any [{self.cond()} ({w}: {w} + 1) < 3]] "
                              f"[if {w} > 5 [break] {w}: {w} + 1]"])
        if k < 0.8 and self.loop_words:
            # A word given something else in the middle of a loop.
            w = self.pick(self.loop_words)
            what = self.pick(["g: does [100]", "g: :negate", "g: 5",
                              "remainder: :add", "fa: func [x y] [x * y]",
                              "pk: :pick", "pk: :select", "sw: :+", "sw: :*",
                              "fs/1: 'y", "fs/1: 'x", "fs: [x [integer!]]",
                              "uc: func [x y] [x - y]", "uc: 5", "uc: :add",
                              "uz: does [b: b + 1]", "ud: :negate"])
            return f"if {w} = {self.r.randint(0, 4)} [{what}]"
        if k < 0.84:
            if self.chance(0.5):
                return self.user_call_stmt()
            return f"t: pk blk {self.operand(0)}"
        if k < 0.87:
            return f"a: 1 sw {self.operand(0)}"
        if k < 0.9:
            return f"append body {self.pick(['[a: a + 1]', '[append blk a]', '[b: b * 2]', '[c: remainder c 3]'])}"
        if k < 0.94 and nested:
            return f"set/any 'r try {self.block()} if error? :r [append blk r/id]"
        if k < 0.955:
            return f"c: fb/twice/plus {self.operand(0)} {self.operand(0)}"
        if k < 0.985:
            return self.path_stmt()
        return f"a: g {self.operand(0)}"

    def user_call_stmt(self):
        """A call of a function as a statement or a set-word's value, its
        arguments of the kinds a loop's form computes (and some it does not)."""
        k = self.r.random()
        if k < 0.3:
            call = f"uc {self.plain_expr(1)} {self.int_atom()}"
        elif k < 0.45:
            call = f"ud {self.operand(0)}"
        elif k < 0.55:
            call = "uz"
        elif k < 0.7 and self.loop_words:
            call = f"uk {self.pick(self.loop_words)}"
        elif k < 0.8:
            call = "ue"
        elif k < 0.9:
            call = f"fb {self.operand(0)}"
        else:
            call = f"uc ({self.plain_expr(1)}) {self.operand(0)}"
        if self.chance(0.6):
            return f"{self.pick(INT_VARS + ['t'])}: {call}"
        return call

    def operand_call(self):
        """A call of a function standing as an operator's right operand."""
        a = self.operand(0)
        k = self.r.random()
        if k < 0.2:
            return f"uc {a} {self.int_atom()}"
        if k < 0.3:
            return f"ud {a}"
        if k < 0.38:
            return "uz"
        if k < 0.46 and self.loop_words:
            return f"uk {self.pick(self.loop_words)}"
        if k < 0.52:
            return "ue"
        if k < 0.95:
            return f"{self.pick(['ov', 'ow', 'of', 'os', 'oo', 'ov', 'of'])} {a}"
        # (Calls as arguments of calls: the walker's.)
        return f"uc ov {a} {self.int_atom()}"

    def operand_call_stmt(self):
        """A statement whose expression calls a function as an operator's
        right operand: its last operand, or inside a paren that heads it,
        with or without a set-word."""
        op = self.pick(["+", "-", "*", "+", "and", "sw", "<", "=", "%", "/"])
        left = self.pick([self.int_atom(), self.plain_expr(1)])
        k = self.r.random()
        if k < 0.4:
            call = f"{left} {op} {self.operand_call()}"
        elif k < 0.6:
            # The call alone in a paren: an operator's right operand, or the
            # head of the expression.
            call = f"{left} {op} ({self.operand_call()})"
            if self.chance(0.5):
                call = f"({self.operand_call()}) {op} {left}"
        elif k < 0.75:
            # Nested: an operator's right operand a paren holding another
            # operator whose right operand calls.
            inner = self.pick(["+", "*", "-", "and"])
            call = f"{left} {op} ({self.int_atom()} {inner} {self.operand_call()})"
        elif k < 0.85:
            call = (f"{left} {op} ({self.operand_call()}) "
                    f"{self.pick(['+', '-', '*'])} ({self.operand_call()})")
        else:
            call = f"{left} {op} (({self.operand_call()}))"
        if self.chance(0.45):
            call = f"({call})"
            if self.chance(0.7):
                call += f" {self.pick(['and', '+', '*', 'or', '-'])} {self.int_atom()}"
        k = self.r.random()
        if k < 0.6:
            return f"{self.pick(INT_VARS + ['t'])}: {call}"
        if k < 0.75:
            # A set-path's value (the call itself now and then).
            if self.chance(0.3):
                call = self.operand_call()
            return f"{self.pick(['o/x', 'o/y', 'blk/1', 'm/1', 'o/:w'])}: {call}"
        return call

    def operand_calls(self):
        """Loops whose bodies call functions as operands, a function whose
        loop does, and a recursion through such calls to the overflow."""
        lines = []
        for _ in range(self.r.randint(1, 3)):
            w = self.pick(["i", "j"])
            self.loop_words.append(w)
            n = self.r.randint(1, 3)
            stmts = [self.operand_call_stmt() for _ in range(n)]
            if self.chance(0.4):
                stmts.insert(self.r.randint(0, n), f"{self.pick(INT_VARS)}: {self.plain_expr(1)}")
            body = " ".join(stmts)
            self.loop_words.pop()
            k = self.r.random()
            if k < 0.35:
                loop = f"repeat {w} {self.r.randint(1, 4)} [{body}]"
            elif k < 0.55:
                loop = f"{w}: 0 while [{w} < {self.r.randint(1, 4)}] [{w}: {w} + 1 {body}]"
            elif k < 0.7:
                loop = f"foreach {w} [1 2 3] [{body}]"
            elif k < 0.85:
                loop = f"{w}: 0 until [{w}: {w} + 1 {body} {w} >= 3]"
            else:
                loop = f"fo: func [n /local {w}] [repeat {w} n [{body}]] fo 3"
            lines.append(loop)
        rec = self.pick([
            "loop 1 [k: n z: 0 + ro n + 1]",
            "loop 1 [z: (1 + ro n + 1) * 2]",
            "repeat k 1 [z: n - ro n + k]",
            "loop 1 [n + ro n + 1]",
            "z: 0 while [z < 1] [z: z + 1 t: (z + ro n + 1) and 255]",
            "loop 1 [z: 1 + (ro n + 1)]",
            "loop 1 [z: (ro n + 1) * 2]",
            "foreach k [1] [z: n - (2 * (ro n + k))]",
        ])
        locals_ = " ".join(f"l{k}" for k in range(self.pick([0, 0, 5, 30])))
        lines.append(f"depth: 0 ro: func [n /local z {locals_}] [depth: n {rec}]")
        lines.append("set/any 'r try [ro 1] print [depth all [error? :r r/id]]")
        return lines

    def mutual_recursion(self):
        """Two functions calling each other: f's body calls g as a statement
        (alone, as a set-word's value or inside an expression) beside
        statements of its own, g calls f again from a branch and now and
        then, at one depth, redefines f, changes f's body or its data,
        runs a collection, or leaves by an exit or an error; either may
        make its call from a branch of a conditional statement, alone or as
        an operand. Each driver calls f several times, at other depths
        too."""
        call = self.pick(["g b n", "(g b n)"])
        own = self.pick(["pick b 1", "pick b 2", "n", "x"])
        f_body = self.pick([
            f"r: {call} r + {own}",
            f"x: pick b 1 r: n + {call} r * x",
            f"r: {call} * 2 r - {own}",
            f"x: n + 1 r: {call} x: x + r x",
            f"x: 0 r: {call} + pick b 1 r",
            # The call in a branch of a conditional statement, alone or as
            # an operand.
            f"x: pick b 1 either odd? n [{call}] [x + {call}]",
            f"x: pick b 1 if n > -1 [({call}) * 2]",
            f"x: pick b 1 unless n < 0 [1 + {call}]",
        ])
        k = self.r.randint(0, 4)
        event = self.pick([
            "", "", f"if n = {k} [f: func [b n] [100]]",
            f"if n = {k} [append body-of :f 1000]",
            f"if n = {k} [change back tail body-of :f 5]",
            f"if n = {k} [b/1: 10]", f"if n = {k} [recycle]",
            f"if n = {k} [g: func [b n] [n]]",
        ])
        base = self.pick(["0", "0", "0", "break", "continue", "return 7", "throw 5", "1 / 0",
                          "b/9/1", "exit", "f b n - 1"])
        again = self.pick(["f b n - 1", "f b n - 1", "1 + f b n - 1", "(f b n - 1) * 1"])
        lines = [f"f: func [b n /local r x] [{f_body}]",
                 f"g: func [b n] [{event} either n = 0 [{base}] [{again}]]"]
        for _ in range(self.r.randint(2, 4)):
            blk = self.pick(["[2 3]", "[1]", "[0 1.5]", "[7 7]"])
            n = self.r.randint(0, 12)
            lines.append(self.pick([
                f"reduce [f {blk} 1 f {blk} 2 f {blk} {n}]",
                f"s: 0 repeat i 4 [s: s + f {blk} i] s",
                f"t: copy [] repeat i 4 [append t i append t f {blk} {n} append t 0] t",
                f"loop 3 [f {blk} {n}]",
                f"catch [f {blk} 1 f {blk} {n}]",
                f"h: func [v] [f {blk} v] reduce [h 1 h {n} h 3]",
            ]))
        return lines

    def path_stmt(self):
        k = self.r.random()
        if k < 0.3:
            return f"{self.pick(['o/x', 'o/y', 'o/in/x', 'o/:w'])}: {self.expr(1)}"
        if k < 0.5:
            return f"{self.pick(['blk/1', 'blk/2', 'm/1', 'm/3'])}: {self.expr(1)}"
        if k < 0.65:
            return f"{self.pick(INT_VARS)}: {self.pick(['o/y', 'o/in/x', 'm/2', 'blk/3'])}"
        # The words of the paths given something else (in a loop, the
        # next round's paths meet it).
        return self.pick(["o: make o [z: 0 x: a]", "o: make object! [y: 1 x: b in: o/in]",
                          "o: blk", "o: m", "w: 'y", "w: 'in", "o/in: make object! [x: c y: 0]",
                          "m: make map! [1 0 2 0]"])

    # ---- function bodies ----------------------------------------------

    def fn_atom(self):
        k = self.r.random()
        if k < 0.55:
            return self.pick(["x", "y", "p", "q"])
        if k < 0.75:
            return self.pick(INT_EDGES)
        if k < 0.8:
            return self.pick(["a", "fv", "o/x"])
        return str(self.r.randint(-9, 30))

    def fn_expr(self, depth=1):
        return self.op_expr(self.fn_atom, ['%', 'and', 'or', '<', '>='], depth, 0.2)

    def fn_body(self):
        """A function's body of integer statements over its arguments and
        locals (run from its kept form after its first calls)."""
        stmts = [f"{self.pick(['p', 'q', 'x'])}: {self.fn_expr()}"
                 for _ in range(self.r.randint(1, 3))]
        if self.chance(0.7):
            stmts.insert(0, "p: x q: y")
        k = self.r.random()
        if k < 0.3:
            stmts.append(f"either {self.fn_atom()} > {self.fn_atom()} [{self.fn_expr(0)}] [{self.fn_atom()}]")
        elif k < 0.45:
            stmts.append(f"if {self.fn_atom()} < {self.fn_atom()} [{self.fn_expr(0)}]")
        elif k < 0.55:
            stmts.append(f"remainder {self.fn_atom()} {self.fn_atom()}")
        elif k < 0.85:
            stmts.append(self.fn_expr())
        return " ".join(stmts)

    def fn_call_stmt(self):
        """Calls of fc many times, from loops and from fd's frame (another
        depth), its words now and then given other values."""
        k = self.r.random()
        args = f"{self.operand(0)} {self.operand(0)}"
        if k < 0.3:
            return f"repeat k {self.r.randint(1, 6)} [{self.pick(INT_VARS)}: fc k {self.operand(0)}]"
        if k < 0.5:
            return f"loop {self.r.randint(1, 5)} [{self.pick(INT_VARS)}: (fd {self.operand(0)}) + fc {args}]"
        if k < 0.6:
            return f"foreach k [1 2 3 {self.pick(INT_EDGES)}] [{self.pick(INT_VARS)}: fc k fd k]"
        if k < 0.7:
            return self.pick(["fc: func [x y /local p q] [x * y]", "a: 2.5", "a: \"s\"",
                              "a: 7", "fv: 3"])
        if k < 0.8:
            # fp's body reads and stores a path over its argument; fq calls
            # it from a deeper frame, with other objects.
            n = self.r.randint(3, 6)
            v = self.pick(INT_VARS)
            return self.pick([
                f"loop {n} [{v}: fp po {self.operand(0)}] {v}: fq 0 0 po/in {self.operand(0)}",
                f"repeat k {n} [{v}: (fq k k po k) + fp po/in k]",
                f"{v}: fp po 1 {v}: fp po 2 {v}: fp po 3 {v}: fq 1 2 pb 4"])
        if k < 0.85:
            # A body storing into its own cells through a set-path.
            n = self.r.randint(1, 5)
            return self.pick([
                f"sb: copy [a: a + 1 sb/4: {self.operand(0)}] loop {n} sb",
                f"sb: copy [b: b * 2 + k sb/6: k] repeat k {n} sb",
                f"sb: copy [c: c + 1.5 sb/4: 2] k: 0 while [k < {n}] [k: k + 1 do sb]"])
        return f"{self.pick(INT_VARS)}: fc {args}"

    # ---- an inner loop entered again and again -------------------------

    def reentry_stmt(self):
        k = self.r.random()
        if k < 0.3:
            return f"ka: ka + {self.pick(['1', 'kw', '(kb * 2)', 'kc', '2147483646', '0.5'])}"
        if k < 0.45:
            return f"kb: (kb * {self.pick(['2', '-1', 'kw'])}) - ({self.pick(['ka', '3', 'kf'])})"
        if k < 0.6:
            return f"kf: kf * 1.5 + {self.pick(['ka', '0.25', 'kw'])}"
        if k < 0.7:
            # (kp is a plain value, or an operator taking the 2.)
            return "kc: kb kp 2"
        if k < 0.8:
            return f"if ka > {self.r.randint(0, 40)} [break]"
        if k < 0.88:
            return f"either kb < {self.r.randint(-5, 5)} [kc: kc + 1] [kc: kc - ka]"
        if k < 0.94:
            return f"kd/1: kd/1 + {self.pick(['1', 'ka', 'kw'])}"
        return f"if kc = {self.r.randint(0, 3)} [continue]"

    def reentry(self):
        """An inner loop of a few rounds entered again and again by an outer
        one; between entries a word of its body given a float, a function
        or an operator, the body edited, a collection forced. Some in a
        function, called from two depths."""
        stmts = [self.reentry_stmt() for _ in range(self.r.randint(1, 4))]
        c = self.r.randint(0, 6)
        kind = self.r.random()
        no_continue = [x for x in stmts if "continue" not in x]
        if kind < 0.2:
            inner = f"repeat kj {c} ib"
            ib = stmts
        elif kind < 0.35:
            inner = f"loop {c} ib"
            ib = stmts
        elif kind < 0.55:
            inner = f"kn: 0 while [kn < {c}] ib"
            ib = ["kn: kn + 1"] + stmts
        elif kind < 0.7:
            # (No continue: it would skip the test.)
            inner = "kn: 0 until ib"
            ib = ["kn: kn + 1"] + no_continue + [f"kn >= {c}"]
        else:
            items = " ".join(self.pick(["1", "2", "-3", "0.5", "7"]) for _ in range(c))
            inner = f"foreach kj [{items}] ib"
            ib = stmts
        # (recycle's value, the memory in use, may differ from run to run;
        # the paren stands for it when a call before it takes an argument.)
        changes = ["kw: 2.5", "kw: 3", "kw: does [ka]", "kw: func [x] [x * 2]",
                   "kw: :negate", "kp: :*", "kp: :-", "kp: 5", "kw: :+", "ka: 1.5",
                   "(recycle 0)", "if 14 > length? ib [append ib [ka: ka + 2]]",
                   "if 14 > length? ib [insert ib [kb: kb - 1]]",
                   "if 6 < length? ib [clear skip ib 6]", "poke ib 1 first ib",
                   "kd: copy [4 5]", "if: :either", "if: :kif"]
        rounds = self.r.randint(3, 25)
        edits = " ".join(f"if ko = {self.r.randint(1, rounds)} [{self.pick(changes)}]"
                         for _ in range(self.r.randint(0, 3)))
        out = ["ka: 0 kb: 1 kc: 0 kf: 0.0 kw: 1 kp: 0 kd: copy [1 2] kif: :if",
               "ib: copy [" + " ".join(ib) + "]"]
        if self.chance(0.35):
            # The same shapes with the loop's words a function's own.
            lit = " ".join(ib).replace("kw", "kv")
            out.append(f"kg: func [m /local ka kb kc kf kn kj kv] [ka: 0 kb: 1 kc: 0 kf: 0.0 "
                       f"kv: kw kn: 0 {inner.replace('ib', '[' + lit + ']')} reduce [ka kb kc kf]]")
            out.append("kh: func [m] [kg m]")
            out.append(f"repeat ko {rounds} [{edits} kt: either odd? ko [kg ko] [kh ko]]")
            out.append("print mold/all :kt")
        else:
            out.append(f"repeat ko {rounds} [{edits} {inner}]")
        out.append("print mold/all reduce [ka kb kc kf kd]")
        return out

    def route(self, b, n):
        """One change of the block named b (of about n cells) by one of the
        routes that change a block in place."""
        i = self.r.randint(1, max(1, n))
        j = self.r.randint(1, max(1, n))
        v = self.r.randint(-3, 9)
        return self.pick([
            f"poke {b} {i} {v}", f"change at {b} {i} {v}", f"{b}/{i}: {v}",
            f"reverse/part at {b} {i} 2", f"sort/part at {b} {i} 2",
            f"swap at {b} {i} at {b} {j}", f"put {b} 'remainder {v}",
            f"insert at {b} {i} [ra: ra + 1]", f"append {b} [rb: rb * 2]",
            f"remove at {b} {i}", f"clear at {b} {i}", f"take/part at {b} {i} 2",
            f"remove-each x at {b} {i} [integer? x]", f"bind {b} context [ra: {v}]",
            f"reduce/into [quote ra: 'ra '- {v}] {b}", f"compose/into [rb: ({v} + 2)] at {b} {i}",
            f"parse {b} [to integer! change integer! {v} to end]",
            f"parse {b} [to integer! insert {v} to end]", f"move at {b} {i} tail {b}",
            f"replace {b} {v} {j}", f"new-line {b} true",
        ])

    def route_stmt(self):
        k = self.r.random()
        n = self.r.randint(1, 7)
        if k < 0.3:
            return f"ra: ra + {n}"
        if k < 0.5:
            return f"rb: rb * 2 - ra"
        if k < 0.7:
            return f"rc: remainder ra {n} + rc"
        if k < 0.85:
            return f"if ra > {n} [rb: rb + 1]"
        return f"rc: rc + (ra * {n})"

    def routes(self):
        """A body changed by each route that changes a block while forms
        run it: by a function its loop calls (the rest of the round and the
        next rounds read it again), between the entries of an inner loop
        whose form is kept, and between the calls of a function whose
        body's form is kept."""
        stmts = [self.route_stmt() for _ in range(self.r.randint(1, 3))]
        n = sum(len(x.split()) for x in stmts) + 1
        rounds = self.r.randint(3, 8)
        at = self.r.randint(1, rounds)
        kind = self.r.random()
        out = ["ra: 1 rb: 1 rc: 0 rn: 0"]
        if kind < 0.4:
            stmts.insert(self.r.randint(0, len(stmts)), "red")
            out.append("rbody: copy [" + " ".join(stmts) + "]")
            out.append(f"red: does [rn: rn + 1 if rn = {at} [{self.route('rbody', n)}]]")
            out.append(f"loop {rounds} rbody")
        elif kind < 0.7:
            out.append("rbody: copy [" + " ".join(stmts) + "]")
            out.append(f"repeat ri {rounds} [loop 2 rbody if ri = {at} [{self.route('rbody', n)}]]")
        else:
            out.append("rf: func [] [" + " ".join(stmts) + "] rbody: body-of :rf")
            out.append(f"repeat ri {rounds} [rf if ri = {at} [{self.route('rbody', n)}]]")
        out.append("print mold/all reduce [ra rb rc rbody]")
        return out

    # ---- calls of actions with fast helpers ----------------------------

    def quick_atom(self):
        k = self.r.random()
        if k < 0.45:
            return self.pick(INT_VARS + ["qi", "7", "-3", "2147483647", "0", "qi * 2"])
        if k < 0.75:
            return self.pick(['"ab"', '#"c"', '"é"', "1.5", "'w", "none", "[1 2]", "qs", "q3"])
        return self.quick_call()

    def quick_cond(self):
        return self.pick([f"qi > {self.r.randint(0, 4)}", "odd? qi", "c: qi < 3", "pick qb qi",
                          "select qm qi", "q3"])

    def quick_call(self):
        """A call of remainder, pick or select, or of qr (an action made
        with its own spec), or a conditional, as an argument or a value."""
        k = self.r.random()
        a = self.pick(["qi", "a", "7", "0", "-1", "1.5", '"s"'])
        if k < 0.2:
            return f"remainder {a} {self.pick(['3', '0', 'b', '-1', 'qi', '2.5'])}"
        if k < 0.35:
            return f"pick {self.pick(['qb', 'qb', 'qs', 'q3'])} {a}"
        if k < 0.5:
            key = self.pick([a, '"k"', '"K"', "'w"])
            return f"select {self.pick(['qm', 'qm', 'qb'])} {key}"
        if k < 0.6:
            return f"qr {a} {self.pick(['3', 'qi', '0'])}"
        branch = self.pick(["qi", "7", '"x"', "none", "[1 2]", f"remainder qi {self.pick(['2', '0'])}",
                            "pick qb qi", "append qs qi", "break", "continue"])
        other = self.pick(["0", "'w", '"y"', "qi * 3", "select qm qi"])
        if k < 0.85:
            return f"either {self.quick_cond()} [{branch}] [{other}]"
        return f"{self.pick(['if', 'unless'])} {self.quick_cond()} [{branch}]"

    def count_stmt(self):
        """A key counted in a map as people write it: a set-word of a
        select as a conditional's condition, put in the branches (the
        store made before the branch runs, the key of any kind, the value
        found not always a number)."""
        key = self.pick(["qi", '"k"', '"K"', "'w", "pick qb qi", "1", "1.5"])
        var = self.pick(INT_VARS + ["t"])
        where = self.pick(["qm", "qm", "qm", "qb"])
        cond = f"{var}: select {where} {key}"
        inc = f"put qm {key} {var} + {self.pick(['1', 'qi', '2147483647'])}"
        first = self.pick([f"put qm {key} 1", f"append qs {var}", "break", f"{var}: 0"])
        k = self.r.random()
        if k < 0.5:
            s = f"either {cond} [{inc}] [{first}]"
        elif k < 0.75:
            s = f"if {cond} [{inc}]"
        else:
            s = f"unless {cond} [{first}]"
        return f"t: {s}" if self.chance(0.2) else s

    def quick_stmt(self):
        if self.chance(0.15):
            return self.count_stmt()
        k = self.r.random()
        if k < 0.3:
            return f"append {self.pick(['qs', 'qs', 'qb', 'q3', 'qo/s'])} {self.quick_atom()}"
        if k < 0.45:
            key = self.pick(["qi", '"k"', "'w", "1.5", "[k]"])
            return f"put {self.pick(['qm', 'qm', 'qb'])} {key} {self.quick_atom()}"
        if k < 0.75:
            return f"{self.pick(INT_VARS + ['t'])}: {self.quick_call()}"
        if k < 0.85:
            return self.quick_call()
        return self.pick(["if qi = 2 [qr: :remainder]", "if qi = 3 [append: :insert]",
                          'if qi = 1 [qs: copy ""]', "if qi = 2 [qm: make map! [1 1]]",
                          "if qi = 2 [remainder: :add]", "qb: head clear skip qb 6"])

    def quick_lines(self):
        """Loops and a function whose statements call append, put, pick,
        select and remainder on values of every kind (strings, blocks,
        maps, an owned string, an integer appended to a string), with
        conditionals as arguments, and an action made with make action!
        whose spec takes fewer types than the builtin one."""
        spec = self.pick(["[a [integer!] b [integer!]]", "[a [string!] b [integer!]]",
                          "[a [number!] b [number!]]"])
        out = [f'qr: make action! [{spec} 16] qs: copy "q" qb: copy [1 2 3] '
               'qm: make map! [1 "one" "k" 2 w 3] q3: 3',
               'qo: make object! [s: copy "" on-deep-change*: func [o w t a n i p] '
               '[append qb reduce [w a]]]']
        for _ in range(self.r.randint(1, 3)):
            stmts = " ".join(self.quick_stmt() for _ in range(self.r.randint(1, 4)))
            n = self.r.randint(0, 5)
            k = self.r.random()
            if k < 0.4:
                out.append(f"repeat qi {n} [{stmts}]")
            elif k < 0.6:
                items = " ".join(self.pick(["1", "2", "0", "-1", "7"]) for _ in range(n))
                out.append(f"foreach qi [{items}] [{stmts}]")
            elif k < 0.8:
                out.append(f"qf: func [qi] [{stmts}] repeat qk {n} [qf qk]")
            else:
                out.append(f"qi: {n} {stmts}")
        return out

    # ---- the program --------------------------------------------------

    # ---- calls as operands, round after round ---------------------------

    def call_rounds(self):
        """Calls of cf inside parens and as operands, evaluated at every
        round of a loop (a paren that keeps holding a call is left to the
        walker more and more often), and its values in the places a call's
        value goes (a reduce, an append, an operator made of a function);
        the word cf given a value, another function or an action midway."""
        n = self.r.randint(3, 150)
        sw = self.r.randint(1, n)
        change = self.pick(["cf: func [x] [x * 3]", "cf: 5", "cf: does [7]",
                            "cf: func [x] [x / 0]", "cf: func [x y] [x - y]", "cf: :negate",
                            "cf: 2.5", "cf: func [x /local y] [y: x - 1 y]"])
        v = self.pick(INT_VARS)
        shape = self.pick([
            f"repeat k {n} [if k = {sw} [{change}] {v}: ({v} + cf k) and 65535]",
            f"k: 0 while [k < {n}] [k: k + 1 if k = {sw} [{change}] {v}: {v} + (cf k)]",
            f"k: 0 loop {n} [k: k + 1 if k = {sw} [{change}] {v}: ({self.operand(0)} + cf k) - 1]",
            f"t: copy [] repeat k {n} [if k = {sw} [{change}] append t cf k] {v}: length? t t: last t",
            f"repeat k {n} [if k = {sw} [{change}] t: reduce [1 cf k 2] {v}: t/2]",
            f"repeat k {n} [if k = {sw} [{change}] {v}: ({v} pw k) and 1023]",
            f"k: 0 until [k: k + 1 if k = {sw} [{change}] {v}: (cf k) + (cf {self.operand(0)}) k >= {n}]",
        ])
        return "cf: func [x /local y] [y: x * 2 y + 1] " + shape

    # ---- conditionals whose branches hold several statements -------------

    def list_stmt(self, depth):
        """A statement of a branch of several statements: an update of a
        word (an overflow bound, a float, a word that may hold a function
        by then), a set-path, an append, a nested conditional, an exit, a
        change of a word, of the body or of the branch itself, a
        collection, an error now and then."""
        k = self.r.random()
        w = self.pick(["la", "lb", "lc"])
        if k < 0.3:
            return f"{w}: {w} + {self.pick(['1', 'li', 'lw', '2147483646', '0.5', '(lb * 2)'])}"
        if k < 0.4:
            return f"{w}: ({self.pick(['la', 'lb', 'li'])} * {self.pick(['3', '-1', 'lw'])}) - lc"
        if k < 0.47:
            return f"ld/{self.r.randint(1, 2)}: ld/1 + {self.pick(['1', 'li'])}"
        if k < 0.53:
            return "append lt " + self.pick(["li", "la", 'copy "ab"'])
        if k < 0.62 and depth < 2:
            body = " ".join(self.list_stmt(depth + 1) for _ in range(self.r.randint(1, 3)))
            return f"if {self.pick(['la', 'lb', 'li'])} > {self.r.randint(-2, 9)} [{body}]"
        if k < 0.68:
            return self.pick(["break", "continue"])
        if k < 0.74:
            # (A paren around recycle, as in reentry.)
            return self.pick(["lw: does [la]", "lw: 2.5", "lw: 3", "lw: :negate",
                              "lw: func [x] [x * 2]", "set 'lw 7", "(recycle 0) lc: lc",
                              "la: la + none", "lb: lb / (li - 3)"])
        if k < 0.8:
            return self.pick(["if 30 > length? lbody [append lbody [la: la + 1]]",
                              "if 30 > length? pick lbody lbi [append pick lbody lbi [lb: lb + 2]]",
                              "poke lbody 1 first lbody", "clear skip pick lbody lbi 6",
                              "if: :either", "if: :lif"])
        if k < 0.86:
            return "lf li"
        return f"{w}: {self.pick(['la', 'lb', 'lc', 'li'])}"

    def branch_lists(self):
        """Loops whose bodies are conditionals with branches of several
        statements (some in a function, one returning from a branch),
        after which the words are printed."""
        out = ["la: 0 lb: 1 lc: 0 lw: 1 ld: copy [1 2] lt: copy [] lif: :if",
               "lf: func [x] [lc: lc + x]"]
        for _ in range(self.r.randint(1, 3)):
            n = self.r.randint(1, 4)
            branch = lambda: " ".join(self.list_stmt(0) for _ in range(self.r.randint(2, 4)))
            cond = f"{self.pick(['li', 'la', 'lb'])} {self.pick(['>', '<', '='])} {self.r.randint(-1, 8)}"
            kind = self.r.random()
            if kind < 0.45:
                st = f"if {cond} [{branch()}]"
            elif kind < 0.6:
                st = f"unless {cond} [{branch()}]"
            else:
                st = f"either {cond} [{branch()}] [{branch()}]"
            stmts = [st] + ([f"lc: lc + {n}"] if self.chance(0.5) else [])
            rounds = self.r.randint(2, 12)
            items = " ".join(str(self.r.randint(-2, 6)) for _ in range(rounds))
            loop = self.pick([f"repeat li {rounds} lbody", f"foreach li [{items}] lbody",
                              f"li: 0 while [li < {rounds}] lbody"])
            if loop.startswith("li: 0 while"):
                stmts = ["li: li + 1"] + stmts
            # (lbi: where the conditional's first branch stands in the body.)
            lbi = 9 if stmts[0] == "li: li + 1" else 5
            out.append(f"lw: 1 lif: :if if: :lif lbi: {lbi} lbody: copy/deep [" + " ".join(stmts) + "]")
            if self.chance(0.3):
                lit = " ".join(stmts)
                ret = self.pick(["", f"if la > {self.r.randint(0, 20)} [lc: lc + 1 return la]"])
                out.append(f"lg: func [m /local li] [repeat li m [{ret} {lit}] reduce [la lb lc]]")
                out.append(f"repeat lk {self.r.randint(2, 5)} [lr: lg {rounds}]")
                out.append("print mold/all :lr")
            else:
                out.append(loop)
            out.append("if: :lif print mold/all reduce [la lb lc lw ld length? lt]")
        return out

    def switch_lists(self):
        """Loops whose bodies are switches with branches of several
        statements (or one, or none), some in a function, one returning
        from a branch; a statement of a branch may change the case block
        (lbi: where it stands in the body); the words printed after."""
        out = ["la: 0 lb: 1 lc: 0 lw: 1 ld: copy [1 2] lt: copy [] lif: :if",
               "lf: func [x] [lc: lc + x]"]
        for _ in range(self.r.randint(1, 3)):
            n = self.r.randint(1, 4)
            cells = []
            for _ in range(self.r.randint(1, 4)):
                cells.append(self.pick(["0", "1", "2", "3", "-1", "x"]))
                if self.chance(0.85):
                    cells.append(f"[{self.branch_body(0.75, 0.9)}]")
            value = self.pick(["li // 3", "remainder li 4", "la", "li", "li // 2"])
            stmts = [f"switch {value} [{' '.join(cells)}]"]
            stmts += [f"lc: lc + {n}"] if self.chance(0.5) else []
            rounds = self.r.randint(2, 12)
            items = " ".join(str(self.r.randint(-2, 6)) for _ in range(rounds))
            loop = self.pick([f"repeat li {rounds} lbody", f"foreach li [{items}] lbody",
                              f"li: 0 while [li < {rounds}] lbody"])
            if loop.startswith("li: 0 while"):
                stmts = ["li: li + 1"] + stmts
            lbi = (4 if stmts[0] == "li: li + 1" else 0) + 2 + len(value.split())
            out.append(f"lw: 1 lif: :if lbi: {lbi} lbody: copy/deep [" + " ".join(stmts) + "]")
            if self.chance(0.3):
                lit = " ".join(stmts)
                ret = self.pick(["", f"if la > {self.r.randint(0, 20)} [lc: lc + 1 return la]"])
                out.append(f"lg: func [m /local li] [repeat li m [{ret} {lit}] reduce [la lb lc]]")
                out.append(f"repeat lk {self.r.randint(2, 5)} [lr: lg {rounds}]")
                out.append("print mold/all :lr")
            else:
                out.append(loop)
            out.append("if: :lif print mold/all reduce [la lb lc lw ld length? lt]")
        return out

    def branch_body(self, several, one):
        """A branch block's statements: two to four of them with chance
        several, one up to chance one, else none."""
        k = self.r.random()
        if k < several:
            return " ".join(self.list_stmt(0) for _ in range(self.r.randint(2, 4)))
        if k < one:
            return self.list_stmt(0)
        return ""

    def exit_lists(self):
        """Loops of every kind (forever, loop, repeat, while, until, foreach
        over a block or a string, forall) whose bodies are plain number
        statements with `if`/`unless` tests of break or continue among
        them (a set-word before one now and then), conditions near the
        integer bounds, over floats and plain words, errors inside, and
        statements that change the series the loop walks (through a path,
        append, remove, insert, poke). Every body begins by counting its
        rounds and breaking after a few, so that no loop runs for ever."""
        lines = ["xn: 0 xv: 0 xf: 1.5 xt: none xb: copy [1 2 3 4 5 6] xs: copy \"abcdef\""]
        show = "print mold/all reduce [xn xv xf xt xb xs]"

        def cond():
            k = self.r.random()
            if k < 0.35:
                return (f"xn {self.pick(['<', '>', '=', '<>', '<=', '>='])} "
                        f"{self.r.randint(0, 6)}")
            if k < 0.5:
                return (f"xv {self.pick(['>', '<', '='])} "
                        f"{self.pick(['10', '2147483640', '-3', 'xn * 2'])}")
            if k < 0.6:
                return f"xf {self.pick(['>', '<', '<='])} {self.pick(['2.0', '1.5', '1e308'])}"
            if k < 0.7:
                return self.pick(["xt", "none", "true", "xn"])
            if k < 0.8:
                return f"(xn % {self.pick(['2', '3', '0'])}) = 0"
            if k < 0.9:
                return f"xn + {self.pick(['2147483645', '1', '-2147483647'])} > 2147483646"
            return f"xv / (xn - {self.r.randint(1, 4)}) > 1"

        def stmt(series):
            k = self.r.random()
            if k < 0.3:
                kind = self.pick(["if", "if", "unless"])
                ex = self.pick(["break", "continue", "continue"])
                pre = "xt: " if self.chance(0.15) else ""
                return f"{pre}{kind} {cond()} [{ex}]"
            if k < 0.5:
                return (f"xv: xv {self.pick(['+', '-', '*'])} "
                        f"{self.pick(['xn', '3', '(xn * 2)', '2147483000', 'x'])}")
            if k < 0.6:
                return f"xf: xf * {self.pick(['0.5', '2.0', '1e300'])} + 1.0"
            if k < 0.67:
                return f"xt: xn > {self.r.randint(0, 4)}"
            if k < 0.72:
                return self.pick(["xv: xv + \"a\"", "xv: xv / 0", "xv: xv + (1 / (xn - 2))"])
            if k < 0.9 and series:
                # (The walked series changed in place or in length.)
                return self.pick([f"{series}/1: xn", f"{series}/2: xv", f"append {series} xn",
                                  f"remove {series}", f"insert {series} 0",
                                  f"poke {series} 1 xn", f"clear {series}"])
            return self.pick(["xv: xv + 1", "xn: xn + 0", "xv"])

        for _ in range(self.r.randint(2, 5)):
            limit = self.r.randint(1, 8)
            kind = self.pick(["forever", "loop", "repeat", "while", "until", "foreach",
                              "foreach-string", "forall"])
            series = {"foreach": "xb", "foreach-string": "xs", "forall": "xb"}.get(kind)
            if series and self.chance(0.5):
                series = None
            stmts = [stmt(series) for _ in range(self.r.randint(1, 4))]
            guard = f"xn: xn + 1 if xn > {limit} [break]"
            body = " ".join([guard] + stmts)
            loop = {
                "forever": f"forever [{body}]",
                "loop": f"loop {self.r.randint(0, 6)} [{body}]",
                "repeat": f"repeat x {self.r.randint(0, 6)} [{body}]",
                "while": f"while [xn < {self.r.randint(0, 9)}] [{body}]",
                "until": f"until [{body} xn >= {self.r.randint(0, 9)}]",
                "foreach": f"foreach x xb [{body}]",
                "foreach-string": f"foreach x xs [{body}]",
                "forall": f"forall xb [x: first xb {body}]" if self.chance(0.5)
                          else f"forall xb [{body}]",
            }[kind]
            if self.chance(0.3):
                # (Entered again and again: the kept forms.)
                loop = f"loop 3 [xn: 0 {loop}]"
            lines.append(f"xn: 0 {loop}")
        return lines, show

    def case_lists(self):
        """Loops whose bodies are a case with branches of several
        statements (or one, or none), conditions of all/any and nested
        inside a switch now and then, some in a function; a statement of
        a branch may change the body; the words printed after."""
        out = ["la: 0 lb: 1 lc: 0 lw: 1 ld: copy [1 2] lt: copy [] lif: :if",
               "lf: func [x] [lc: lc + x]"]
        for _ in range(self.r.randint(1, 3)):
            pairs = []
            for _ in range(self.r.randint(1, 4)):
                a = f"{self.pick(['li', 'la', 'lb'])} {self.pick(['>', '<', '=', '<>'])} {self.r.randint(-1, 6)}"
                b = f"{self.pick(['li', 'lc'])} {self.pick(['>', '<'])} {self.r.randint(-1, 6)}"
                cond = self.pick([a, a, f"all [{a} {b}]", f"any [{a} {b}]",
                                  f"not all [{a} {b}]", "true"])
                pairs.append(f"{cond} [{self.branch_body(0.6, 0.8)}]")
            st = f"case [{' '.join(pairs)}]"
            if self.chance(0.4):
                st = f"switch remainder li 2 [0 [{st}] 1 [{self.list_stmt(0)} {self.list_stmt(0)}]]"
            stmts = [st] + ([f"lc: lc + {self.r.randint(1, 4)}"] if self.chance(0.5) else [])
            if self.chance(0.5):
                # (A reduce as an operand: its items plain values, words that
                # may come to hold a function, paths, helpers, an error.)
                items = " ".join(self.pick(["li", "la + 1", "ld/1", "pick ld 2", "(lb * 2)",
                                            "lw", "'x", "[]", "lc", "la + none"])
                                 for _ in range(self.r.randint(0, 4)))
                stmts.append(f"append/only lt reduce [{items}]")
            rounds = self.r.randint(2, 12)
            items = " ".join(str(self.r.randint(-2, 6)) for _ in range(rounds))
            loop = self.pick([f"repeat li {rounds} lbody", f"foreach li [{items}] lbody",
                              f"li: 0 while [li < {rounds}] lbody"])
            if loop.startswith("li: 0 while"):
                stmts = ["li: li + 1"] + stmts
            # (lbi: where the case block, or the switch's, stands in the body.)
            lbi = (4 if stmts[0] == "li: li + 1" else 0) + (5 if st.startswith("switch") else 2)
            out.append(f"lw: 1 lif: :if lbi: {lbi} lbody: copy/deep [" + " ".join(stmts) + "]")
            if self.chance(0.3):
                lit = " ".join(stmts)
                out.append(f"lg: func [m /local li] [repeat li m [{lit}] reduce [la lb lc]]")
                out.append(f"repeat lk {self.r.randint(2, 5)} [lr: lg {rounds}]")
                out.append("print mold/all :lr")
            else:
                out.append(loop)
            out.append("if: :lif print mold/all reduce [la lb lc lw ld length? lt]")
            out.append("print mold/all copy/part lt 6")
        return out

    def return_lines(self):
        """Functions whose loops (each kind) return from a conditional
        inside a branch (of if, either, case, switch, a branch of several
        statements, one before the last), called over several inputs; the
        same loops outside any function (an error), under try/all (an
        error) and under catch; and the word return given a function of
        the user's by a call while such a loop runs (then put back)."""
        out = ["ra: 0 rb: copy [] rret: :return rs: [1 2] n: 2",
               "rz: func [] [set 'return func [v] [ra: ra + v]]"]
        conds = ["rx > {k}", "rx = {k}", "odd? rx", "ra > {k}", "empty? rb", "rx < {k}"]
        vals = ["rx", "rx * 2", "ra", "none", "[rx ra]", "rx + 2147483646", "0.5 * rx", "'w"]

        def cond():
            return self.pick(conds).format(k=self.r.randint(0, 6))

        def ret():
            return f"return {self.pick(vals)}"

        def body():
            k = self.r.random()
            if k < 0.2:
                b = f"if {cond()} [{ret()}]"
            elif k < 0.35:
                b = f"either {cond()} [{ret()}] [ra: ra + rx]"
            elif k < 0.55:
                b = (f"case [{cond()} [ra: ra + 1] {cond()} "
                     f"[if {cond()} [{ret()}] ra: ra + rx]]")
            elif k < 0.7:
                b = (f"switch remainder rx 3 [0 [{ret()}] 1 [ra: ra + 1 "
                     f"if {cond()} [{ret()}]]]")
            elif k < 0.85:
                b = f"if {cond()} [ra: ra + 1 {ret()}]"
            else:
                b = f"unless {cond()} [append rb rx if {cond()} [{ret()}]]"
            if self.chance(0.3):
                b += " if rx = 3 [rz]"
            return b + " " + self.pick(["", "append rb rx", "ra: ra + 1"])

        def loop(b):
            m = self.r.randint(1, 6)
            return self.pick([
                f"foreach rx rs [{b}]",
                f"repeat rx n [{b}]",
                f"rx: 0 while [rx < n] [rx: rx + 1 {b}]",
                f"rx: 0 until [rx: rx + 1 {b} rx >= n]",
                f"rx: 0 forever [rx: rx + 1 if rx > n [break] {b}]",
                f"rx: 0 loop {m} [rx: rx + 1 {b}]",
                f"rs2: rs forall rs2 [rx: first rs2 {b}]",
            ])

        for _ in range(self.r.randint(1, 3)):
            lp = loop(body())
            out.append(f"ra: 0 clear rb rf: func [rs n /local rx rs2] [{lp} ra]")
            ins = " ".join("[" + " ".join(str(self.r.randint(-1, 8))
                                          for _ in range(self.r.randint(0, 6))) + "]"
                           for _ in range(self.r.randint(2, 5)))
            out.append(f"rr: copy [] foreach rv [{ins}] [append/only rr rf rv length? rv] "
                       "set 'return :rret rr")
            out.append("set 'return :rret reduce [ra rb]")
            # (Outside a function, under try/all, under catch.)
            kind = self.pick(["top", "all", "catch"])
            if kind == "top":
                out.append(f"set 'return :rret ra: 0 rs: [3 4 5] n: 3 {lp}")
            elif kind == "all":
                out.append(f"rt: func [rs n /local rx rs2] [try/all [{lp}]] "
                           "set/any 'rv rt [2 5 1] 3 set 'return :rret :rv")
            else:
                out.append(f"rt: func [rs n /local rx rs2] [reduce [catch [{lp} 7] ra]] "
                           "rv: rt [2 5 1] 3 set 'return :rret rv")
        out.append("set 'return :rret")
        return out

    def cond_operand_stmt(self, w):
        """A statement whose operator's right operand is either, if or
        unless with a branch that calls a function (the other branch a
        value, an empty block or two statements)."""
        call = self.pick([self.operand_call(), f"cq {w}", f"cr {w} {self.int_atom()}",
                          f"cq {w}", f"ud {w}", f"cr {w} 2"])
        val = self.pick([self.int_atom(), w, self.plain_expr(1), "", f"a: {w} a + 1", "none",
                         self.pick(INT_VARS)])
        cond = self.pick([f"odd? {w}", f"{w} > 2", f"{w} = 1", "true", "false",
                          f"block? {w}", f"integer? {w}", self.cond()])
        k = self.r.random()
        if k < 0.45:
            c = f"either {cond} [{call}] [{val}]"
        elif k < 0.75:
            c = f"either {cond} [{val}] [{call}]"
        elif k < 0.9:
            c = f"if {cond} [{call}]"
        else:
            c = f"unless {cond} [{call}]"
        op = self.pick(["+", "-", "*", "+", "and", "sw", "<", "=", "%", "/", "+", "+"])
        left = self.pick([self.int_atom(), self.pick(INT_VARS), self.plain_expr(1)])
        expr = f"{left} {op} {c}"
        if self.chance(0.3):
            expr += f" {self.pick(['+', '-', '*', 'and'])} {self.pick([self.int_atom(), 'a'])}"
        k = self.r.random()
        if k < 0.65:
            return f"{self.pick(INT_VARS + ['t'])}: {expr}"
        if k < 0.75:
            return f"{self.pick(['o/x', 'blk/1'])}: {expr}"
        return expr

    def cond_operand_lines(self):
        """Loops whose statements take either, if or unless as an
        operator's right operand with a branch that calls a function: the
        callee raising an error, returning, breaking, changing the
        operator's word; the branch blocks edited by the callee while they
        run; a tree summed through such a statement; and a recursion
        through one to the overflow."""
        out = ["cq: func [x] [x / (x - 3)]",
               "cr: func [x y] [either y > 2 [cr x y - 1] [x + y]]"]
        for _ in range(self.r.randint(1, 3)):
            w = self.pick(["i", "j"])
            self.loop_words.append(w)
            body = " ".join(self.cond_operand_stmt(w) for _ in range(self.r.randint(1, 2)))
            self.loop_words.pop()
            k = self.r.random()
            if k < 0.3:
                loop = f"repeat {w} {self.r.randint(1, 5)} [{body}]"
            elif k < 0.5:
                loop = f"foreach {w} [1 2 3 4] [{body}]"
            elif k < 0.65:
                loop = f"{w}: 0 while [{w} < {self.r.randint(1, 5)}] [{w}: {w} + 1 {body}]"
            elif k < 0.8:
                loop = f"{w}: 0 until [{w}: {w} + 1 {body} {w} >= 4]"
            else:
                loop = f"fo: func [n /local {w}] [repeat {w} n [{body}] a] fo 4"
            out.append(loop)
        # The branches edited by the callee while they run: the call's
        # branch grown, the other branch replaced in the statement.
        edit = self.pick(["append cbody/7 [+ 1]", "poke cbody 8 [i * 10]",
                          "change cbody/8 [i - 100]", "clear cbody/7",
                          "cbody/4: 'if", "remove back tail cbody"])
        out.append(f"ce: func [x] [if x = {self.r.randint(1, 3)} [{edit}] x]")
        out.append(f"cbody: [t: t + either odd? i [ce i] [i * 2]] t: 0 "
                   f"repeat i {self.r.randint(3, 6)} cbody reduce [t cbody]")
        # A tree summed by a function whose loop's statement recurs
        # through the branch, a leaf of another type now and then.
        leaf = self.pick(["5", "6", "7", '"s"', "2147483647", "none"])
        out.append(f"ct: func [b /local s] [s: 0 foreach x b [s: s + either block? x [ct x] [x]] s] "
                   f"ct [1 [2 3 [4]] [[{leaf}]] 8]")
        # A recursion through such a statement to the stack's overflow.
        rec = self.pick([
            "foreach k [1] [z: 1 + either n > 0 [rq n + 1] [0]]",
            "loop 1 [z: n - either n < 0 [0] [rq n + 1]]",
            "repeat k 1 [z: k * if n > 0 [rq n + 1]]",
            "loop 1 [n + either odd? n [rq n + 1] [rq n + 1]]",
            "loop 1 [z: 2 * unless n < 0 [rq n + 1] + 1]",
        ])
        locals_ = " ".join(f"l{k}" for k in range(self.pick([0, 0, 5, 30])))
        out.append(f"depth: 0 rq: func [n /local z {locals_}] [depth: n {rec}]")
        out.append("set/any 'r try [rq 1] print [depth all [error? :r r/id]]")
        return out

    def exit_lines(self):
        """Every kind of exit (break, break/return, continue, throw,
        throw/name, return, exit, an error) out of every kind of loop,
        from each place it can stand in the body: the body itself, a call,
        a do of a block, a paren, all, a branch of several statements, a
        loop nested inside, case, an operand, a plain try. The loop stands
        in a function called from a loop under catch/name, catch and try,
        at the top under catch, or in an object's method under
        attempt/safer; a fresh series is the value that the exit carries,
        and a log shows how far each round went."""
        exits = ["break", "break/return copy reduce [ei 'b]", "continue",
                 "throw copy reduce [ei 't]", "throw/name copy reduce [ei 'n] 'en",
                 "return copy reduce [ei 'r]", "exit", "1 / 0",
                 "do make error! copy \"boom\""]
        out = ["en: 0 " + " ".join(f"eh{k}: func [ei] [{e}]" for k, e in enumerate(exits))]
        loops = [
            "ei: 0 while [ei < en] [ei: ei + 1 BODY]",
            "ei: 0 until [ei: ei + 1 BODY ei >= en]",
            "ei: 0 loop en [ei: ei + 1 BODY]",
            "repeat ei en [BODY]",
            "ei: 0 forever [ei: ei + 1 if ei > en [break] BODY]",
            "foreach ei copy/part [1 2 3 4 5 6] en [BODY]",
            "es: copy/part [1 2 3 4 5 6] en forall es [ei: es/1 BODY]",
            "es: copy/part [1 2 3 4 5 6] en remove-each ei es [BODY odd? ei] append/only el es",
        ]
        for _ in range(self.r.randint(2, 6)):
            k = self.r.randrange(len(exits))
            e = exits[k]
            at = self.r.randint(1, 5)
            src = self.pick([
                e, f"eh{k} ei", f"do [{e}]", f"({e})", f"all [true {e}]",
                f"either ei > 1 [ex: ei * 2 {e}] [ex: 0]",
                f"foreach ez [1 2] [if ez = 2 [{e}] append el ez]",
                f"case [ei > 9 [0] true [append el 'c {e}]]",
                f"ex: 1 + ({e})", f"try [{e}]",
            ])
            body = f"append el ei if ei = {at} [{src}] append el 'a"
            lp = self.pick(loops).replace("BODY", body)
            n = self.r.randint(0, 6)
            where = self.pick(["func", "top", "method"])
            if where == "func":
                out.append(f"el: copy [] en: {n} ef: func [/local ei es ex] [{lp} 'fell] "
                           "catch/name [repeat ej 2 [set/any 'ev catch [ef] "
                           "append/only el either value? 'ev [:ev] ['unset]]] 'en")
            elif where == "top":
                out.append(f"el: copy [] en: {n} catch/name [catch [{lp}]] 'en")
            else:
                out.append(f"el: copy [] en: {n} eo: make object! "
                           f"[m: func [/local ei es ex] [{lp} 'fell]] attempt/safer [eo/m]")
            out.append("el")
        return out

    # ---- cursors moved through series, values taken from their heads ------

    def nav_value(self):
        """A call reading a series at the cursor nc (or at another value)."""
        target = self.pick(["nc", "nc", "nc", "nq", "ns", "nx"])
        return self.pick([f"first {target}", f"last {target}", f"second {target}",
                          f"third {target}", f"index? {target}", f"tail? {target}",
                          f"head? {target}", f"empty? {target}", f"length? {target}"])

    def nav_stmt(self):
        k = self.r.random()
        if k < 0.25:
            return self.pick(["nc: next nc", "nc: back nc", "nc: next next nc", "nc: back tail nc"])
        if k < 0.5:
            return f"nv: {self.nav_value()}"
        if k < 0.6:
            return f"append nt {self.nav_value()}"
        if k < 0.7:
            return f"switch first nc [1 [nv: nv + 1] x [append nt last nc] \"a\" [nc: next nc]]"
        if k < 0.8:
            return f"if not empty? nq [append nt take nq]"
        if k < 0.87:
            return self.pick(["if nv = 3 [first: :last]", "if nv = 2 [tail?: :head?]",
                              "if nv = 1 [nx: clear nx]", "if nv = 4 [next: :back]",
                              "if nv = 2 [empty?: func [x] [true]]",
                              "if nv = 3 [nc: head clear nc]", "if nv = 1 [clear head nc]"])
        return self.pick(["nv: first 5", "nv: next 5", "nv: last none", "nv: empty? none",
                          "nv: tail? nm", "nv: first nm"])

    def nav_lines(self):
        """Loops moving a cursor through blocks, strings, binaries, parens,
        hashes, a block holding unset! and a series cleared behind it, with
        first, last, second, third, empty?, index?, tail?, head?, next and
        back as statements, operands and conditions; the words first,
        tail?, next and empty? given other values midway; errors of calls
        on values the library functions refuse."""
        series = self.pick(["[1 x \"a\" 4 5]", "\"abcde\"", "#{0102FF}", "quote (1 x 3)",
                            "make hash! [1 x 3]", "reduce [1 () 3]", "[]", "[x]"])
        out = [f"nc: copy {series} nq: copy [1 2 3] ns: \"xyz\" nx: copy [7 8 9] "
               "nt: copy [] nv: 0 nm: make map! [a 1]",
               "nf: :first nl: :last ne: :empty? ntq: :tail? nn: :next nh: :head? nb: :back"]
        for _ in range(self.r.randint(1, 3)):
            stmts = " ".join(self.nav_stmt() for _ in range(self.r.randint(1, 4)))
            n = self.r.randint(1, 6)
            out.append(self.pick([
                f"nk: 0 while [all [not tail? nc nk < {n}]] [nk: nk + 1 {stmts} nc: next nc]",
                f"while [not empty? nq] [{stmts} take nq]",
                f"loop {n} [{stmts}]",
                f"nk: 0 until [nk: nk + 1 {stmts} any [tail? nc nk > {n}]]",
                f"ng: func [nc /local nk] [repeat nk {n} [{stmts}] nv] ng nc",
            ]))
            out.append("first: :nf last: :nl empty?: :ne tail?: :ntq next: :nn head?: :nh "
                       "back: :nb nq: copy [1 2 3]")
        return out

    # ---- trees made by reduce and walked through paths -------------------

    def tree_lines(self):
        """A maker of nested blocks by reduce of a literal block (its items
        calls, operators, set-words of a local, parens, nested blocks,
        words, errors, break) and a walker of them through paths and
        datatype predicates, each called many times; the predicate or the
        maker's word given another value between calls, the literal block
        edited between calls, collections in between."""
        item = self.pick(["d", "d * 2", "(z: d + 1)", "[x y]", '"s"', "none", "fv",
                          "10 / (d - 1)", "z", "o/x", "break", "length? [1 2]",
                          "d > 1", "pb/2"])
        leaf = self.pick(["none none", "none none", "d none", "0 none", "none"])
        maker = (f"tm: func [d /local z] [either d <= 0 [reduce [{leaf}]] "
                 f"[reduce [tm d - 1 {item} tm d - 1]]]")
        pred = self.pick(["none?", "none?", "not block?", "integer?", "not series?"])
        far = self.pick(["3", "3", "2", "-1", "9"])
        walker = self.pick([
            f"tc: func [t] [either {pred} t/1 [1] [1 + (tc t/1) + (tc t/{far})]]",
            f"tc: func [t] [either {pred} t/1 [length? t] [(tc t/1) * 2 + tc t/{far}]]",
            f"tc: func [t /local n] [n: 1 if block? t/1 [n: n + tc t/1] "
            f"if block? t/{far} [n: n + tc t/{far}] n]",
        ])
        lines = [maker, walker]
        for _ in range(self.r.randint(2, 5)):
            k = self.r.random()
            d = self.r.randint(0, 5)
            if k < 0.3:
                lines.append(f"repeat k {d + 1} [a: tc tm k] a")
            elif k < 0.45:
                lines.append(f"mold tm {min(d, 2)}")
            elif k < 0.55:
                lines.append(f"tn: :none? none?: {self.pick([':block?', 'func [x] [false]'])} "
                             f"set/any 'r try [tc tm {d}] none?: :tn :r")
            elif k < 0.65:
                lines.append(f"append last last body-of :tm {self.pick(['7', '[q]', 'quote (d)'])} "
                             f"tc tm {d}")
            elif k < 0.75:
                lines.append(f"b: tm {d} recycle c: tm {d} recycle reduce [tc b tc c b = c]")
            elif k < 0.85:
                lines.append(f"loop 4 [a: tc tm {d}] tm: func [d] [reduce [d]] a: tc tm 2")
            else:
                lines.append(f"loop 3 [b: tm 2] reduce [tc b tc tm {d} tc b]")
        return lines

    # ---- datatype predicates and index? in loops and bodies -------------

    def type_test_lines(self):
        """Loops and a function whose statements test datatypes with the
        predicates and take index? of series positions: values of every
        kind (none from a pick past the end among them), the predicate in
        conditions, as an operand and as an argument, its word given a
        function, another predicate or a plain value mid-loop, errors in
        its argument, index? of a value it takes only through the action."""
        vals = self.pick(['[1 "a" [b] none x 2.5 #"c"]', "reduce [1 [2 3] \"s\" none]",
                          "[[1] (2) 3 x/y 'q]", 'reduce [blk "ab" next "xyz" 0 o]'])
        pred = self.pick(["block?", "integer?", "string?", "none?", "word?", "paren?",
                          "path?", "any-block?", "series?", "object?", "char?"])
        repl = self.pick(["func [x] [0]", ":integer?", "5", ":not"])
        cond = self.pick([f"{pred} v", f"not {pred} v", f"all [{pred} v tq < 9]",
                          f"any [{pred} v tq > 2]", f"{pred} v + 1"])
        lines = []
        for _ in range(self.r.randint(2, 4)):
            k = self.r.random()
            if k < 0.2:
                lines.append(f"tq: 0 foreach v {vals} [if {cond} [tq: tq + 1]] tq")
            elif k < 0.35:
                lines.append(f"tq: 0 foreach v {vals} [tq: tq + either {cond} [1] [10]] tq")
            elif k < 0.5:
                lines.append(f"tr: copy [] foreach v {vals} [append tr {pred} v "
                             f"tq: length? tr] tr")
            elif k < 0.6:
                lines.append(f"tp: :{pred} tr: copy [] repeat k 3 [append tr {pred} k "
                             f"if k = 2 [set '{pred} {repl}]] set '{pred} :tp tr")
            elif k < 0.75:
                at = self.pick(["at ts k", "skip ts k - 2", "tail ts", "find ts #\"c\"",
                                "pick [x \"ab\" [1]] k", "next next tb"])
                lines.append(f"ts: \"abcdef\" tb: [1 2 3] tq: 0 repeat k 4 "
                             f"[tq: tq + index? {at}] tq")
            elif k < 0.85:
                lines.append(f"tf: func [v] [either {cond} [index? tail \"ab\"] [0]] "
                             f"tq: 0 repeat k 6 [tq: tq + tf pick {vals} k] tq")
            else:
                lines.append(f"ts: copy \"abc\" tq: 0 forall ts [if {pred} first ts "
                             f"[tq: tq + index? ts]] tq")
        return lines

    def program(self):
        out = ['Zan [Title: "generated"]', ""]
        out.append("a: 1 b: 2 c: 3 fv: 0.5 t: none r: none g: 0 pk: :pick sw: :+")
        out.append(f"fx: {self.pick(FLOAT_ATOMS[4:])} fy: {self.pick(FLOAT_ATOMS[4:])}")
        out.append("blk: copy [1 2 3] m: make map! [1 10 2 20] fs: copy [x]")
        out.append("o: make object! [x: 1 y: 2 in: make object! [x: 3]] w: 'x")
        out.append("sv: " + self.pick(["'x", "'y", '"X"', '#"a"']) + ' sc: #"A"')
        out.append(f"fa: func [x y /local z] [z: x + y a: {self.expr(1)} z]")
        out.append("fb: func [x /twice /plus y /local z] "
                   "[z: x if twice [z: z * 2] if plus [z: z + y] z]")
        out.append(f"fc: func [x y /local p q] [{self.fn_body()}]")
        out.append("fd: func [n /local l1 l2 l3] [fc n 3]")
        out.append("fp: func [ob i /local v] [v: ob/x + i ob/x: v * 2 v]")
        out.append("fq: func [d1 d2 ob i] [fp ob i]")
        # Functions called as a loop's statements: one that changes the
        # caller's words, one with a typed parameter, one without
        # parameters, one that breaks or continues, one that edits the body
        # (and gives an error now and then).
        out.append(f"uc: func [x y /local z] [z: x + y c: {self.expr(1)} z]")
        out.append("ud: func [x [integer!]] [x * 2]")
        out.append("uz: func [] [a: a + 1 sw: :+ 7]")
        out.append("uk: func [x] [if x > 2 [break] if x = 1 [continue] x]")
        out.append("ue: func [] [if 12 > length? body [append body [b: b + 1]] "
                   f"poke body 1 {self.pick(['first body', '(quote a:)', '0'])} 1 / a]")
        # Functions called as an operator's right operand: one that returns
        # early, one that exits, one giving a float or an integer, one
        # giving a string now and then, one changing the operator word sw.
        out.append("ov: func [x] [if x = 2 [return x * 3] x + 1]")
        out.append("ow: func [x] [if x > 2 [exit] x]")
        out.append("of: func [x] [x / 4]")
        out.append("os: func [x] [either x > 1 [\"s\"] [x]]")
        out.append("oo: func [x] [sw: either odd? x [:*] [:+] x]")
        # A body that a statement may edit while a loop runs it.
        out.append(f"body: copy {self.block(2)}")
        # What the loop bodies of paths read and store.
        out.append("po: make object! [x: 1 y: 2 f: func [v] [v + 1] in: make object! [x: 3 y: 4]]")
        out.append("pb: copy [1 [2 3] 3 4] pm: make map! [a 1 b 2 7 3 \"s\" 4] ps: \"abcd\" pq: 5")
        show = ("print mold/all reduce [a b c fv fx fy t length? blk "
                "copy/part blk 6 length? m attempt [o/x] attempt [o/in/x]]")
        for _ in range(self.r.randint(3, 7)):
            k = self.r.random()
            s = (self.float_loop() if k < 0.25 else self.stmt() if k < 0.85
                 else f"loop {self.r.randint(1, 3)} body")
            if self.chance(0.25):
                s = self.fn_call_stmt()
            out.append(f"set/any 'r try [{s}]")
            # (An error's mold holds its id, near, where and stack depth.)
            out.append("print mold/all :r")
            out.append(show)
        out.append("print mold/all reduce [attempt [po/x] attempt [po/y] attempt [po/in/x] "
                   "pb pm ps]")
        # Recursion to the overflow, with fast-path shapes in the body.
        rec_body = self.pick([
            "depth: n rec n + 1",
            "depth: n t: remainder n 7 if n > -1 [rec n + 1]",
            "depth: n z: n * 2 + 1 either z > 0 [rec n + 1] [0]",
            "depth: n loop 1 [z: n + 1] rec z",
            "depth: n append blk n rec n + 1",
            "depth: n while [n > 0] [rec n + 1 n: 0]",
            "depth: n until [rec n + 1 true]",
            "depth: n repeat k 1 [rec n + k]",
            "depth: n foreach k [1] [rec n + k]",
            "depth: n z: either n > 0 [n] [0] rec z + 1",
            "depth: n parse [a] [(rec n + 1)]",
            "depth: n rec8 n 1 2 3 4 5 6 7",
            "depth: n fb/plus n 1 rec n + 1",
            "depth: n z: 0 while [z < 1] [z: z + 1] rec n + z",
            "depth: n z: 0 until [z: z + 1 z > 1] rec n + 1",
            "depth: n loop 1 [(z: n + 1)] rec z",
            "depth: n foreach k [1] [z: n + (k * 1)] rec z",
            "depth: n z: [1] forall z [z: z] rec n + 1",
            "depth: n y: [1] forall y [z: (n + (1))] rec z",
            "depth: n z: (n * 2) - (n - 1) rec z",
            "depth: n repeat k 2 [z: k * n] rec n + 1",
            "depth: n z: pick [1 2] 1 rec n + z",
            "depth: n loop 1 [po/x: n] rec po/x + 1",
            "depth: n z: 0 while [pb/1 < n] [pb/1: pb/1 + 1] rec n + 1",
            "depth: n loop 1 [z: rec n + 1]",
            "depth: n foreach k [1] [t: rec n + k]",
            "depth: n z: 0 while [z < 1] [z: z + 1 rec n + z]",
            "depth: n repeat k 1 [t: rec (n + k)]",
            "depth: n until [z: rec n + 1 true]",
        ])
        # Locals make the data stack, not the frames, the first to fill.
        locals_ = " ".join(f"l{k}" for k in range(self.pick([0, 0, 3, 12, 40])))
        out.append("rec8: func [n p q r s t u v] [rec n + 1]")
        out.append(f"depth: 0 rec: func [n /local z {locals_}] [{rec_body}]")
        out.append("set/any 'r try [rec 1] print [depth all [error? :r r/id]]")
        out.append("clear blk")
        out.append(show)
        # One statement whose error, if any, goes uncaught.
        last = len(out)
        out.append(self.stmt())
        out.append(show)
        # (Drawn last, so that the rest stays what each seed gave before;
        # run before the uncaught error.)
        if self.chance(0.6):
            out[last:last] = tried(self.reentry())
        # (Drawn after all the rest, for the same reason.)
        if self.chance(0.5):
            at = len(out) - 2
            out[at:at] = tried(self.routes())
        # (Drawn after everything above, for the same reason.)
        if self.chance(0.5):
            stmts = [self.call_rounds() for _ in range(self.r.randint(1, 3))]
            out[last:last] = ["pw: make op! func [p q] [p * q + 1]"] + tried(stmts, show)
        # Calls as operands, drawn after everything else for the same reason.
        if self.chance(0.7):
            out[last:last] = tried(self.operand_calls(), show)
        # (Drawn after the rest for the same reason.)
        if self.chance(0.7):
            out[last:last] = tried(self.quick_lines(),
                                   "print mold/all reduce [qs length? qb copy/part qb 8 length? qm "
                                   'select qm 1 select qm "k" a b c t]')
        # Only with the option, so that every seed's program without it
        # stays what it was.
        if self.body_recursion and self.chance(0.8):
            out[last:last] = tried(self.mutual_recursion(), show)
        # (Drawn after all the rest, for the same reason.)
        if self.chance(0.6):
            out[last:last] = tried(self.tree_lines(), show)
        # (Drawn last of all, for the same reason.)
        if self.chance(0.7):
            out[last:last] = tried(self.branch_lists(), show)
        # (Drawn after the rest, for the same reason.)
        if self.chance(0.7):
            out[last:last] = tried(self.switch_lists(), show)
        # Only with the option, so that every seed's program without it
        # stays what it was.
        if self.type_tests and self.chance(0.9):
            out[last:last] = tried(self.type_test_lines(), show)
        # (Drawn after the rest for the same reason.)
        if self.chance(0.7):
            out[last:last] = tried(self.nav_lines(),
                                   "print mold/all reduce [nc nv nt nq length? nx]")
        # (Drawn last of all, so that every seed's program before it stays
        # what it was.)
        if self.chance(0.7):
            out[last:last] = tried(self.case_lists(), show)
        # (Drawn after everything else, for the same reason.)
        if self.chance(0.7):
            out[last:last] = tried(self.return_lines(), "print mold/all reduce [ra length? rb]")
        # (Drawn last of all, so that every seed's program before it stays
        # what it was.)
        if self.chance(0.7):
            stmts, xshow = self.exit_lists()
            out[last:last] = tried(stmts, xshow)
        # (Drawn after everything else, for the same reason.)
        if self.chance(0.7):
            out[last:last] = tried(self.exit_lines())
        # (Drawn last of all, for the same reason.)
        if self.chance(0.7):
            out[last:last] = tried(self.cond_operand_lines(), show)
        return "\n".join(out) + "\n"


def tried(stmts, after=None):
    """Each statement run under try, its value printed (then the line
    after, when given), so that an error in one leaves the rest to run."""
    lines = []
    for line in stmts:
        lines.append(f"set/any 'r try [{line}]")
        lines.append("print mold/all :r")
        if after:
            lines.append(after)
    return lines


def run(zan, path, forms_off, home):
    env = dict(os.environ, HOME=home)
    env.pop("ZAN_FORMS", None)
    if forms_off:
        env["ZAN_FORMS"] = "off"
    try:
        p = subprocess.run([zan, path], env=env, capture_output=True,
                           timeout=TIMEOUT, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired as e:
        # A program that does not end is reported with its seed, whichever
        # way it hung.
        return e.stdout or b"", f"timed out after {TIMEOUT} s".encode(), "timeout"
    return p.stdout, p.stderr, p.returncode


def check(zan, seed, tmp, keep, body_recursion, type_tests):
    prog = Gen(seed, body_recursion, type_tests).program()
    path = os.path.join(tmp, f"seed-{seed}.zan")
    with open(path, "w", encoding="utf-8") as f:
        f.write(prog)
    # A home of its own per program, so programs run at once share nothing.
    home = os.path.join(tmp, f"home-{seed}")
    os.makedirs(home, exist_ok=True)
    on = run(zan, path, False, home)
    off = run(zan, path, True, home)
    os.unlink(path)
    shutil.rmtree(home, ignore_errors=True)
    if on == off and on[2] != "timeout":
        return None
    if keep:
        os.makedirs(keep, exist_ok=True)
        with open(os.path.join(keep, f"seed-{seed}.zan"), "w", encoding="utf-8") as f:
            f.write(prog)
    return seed, on, off


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zan")
    ap.add_argument("--seeds", type=int, default=40)
    ap.add_argument("--first", type=int, default=1)
    ap.add_argument("--show", type=int)
    ap.add_argument("--keep")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--body-recursion", action="store_true")
    ap.add_argument("--type-tests", action="store_true")
    args = ap.parse_args()
    if args.show is not None:
        sys.stdout.write(Gen(args.show, args.body_recursion, args.type_tests).program())
        return 0
    bad = []
    seeds = range(args.first, args.first + args.seeds)
    with tempfile.TemporaryDirectory() as tmp:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
            for res in ex.map(lambda s: check(args.zan, s, tmp, args.keep, args.body_recursion,
                                                     args.type_tests), seeds):
                if res:
                    bad.append(res)
    for seed, on, off in bad:
        print(f"seed {seed}: fast paths on and off differ")
        for label, a, b in (("stdout", on[0], off[0]), ("stderr", on[1], off[1])):
            if a != b:
                print(f"  {label} on:\n{a.decode(errors='replace')}")
                print(f"  {label} off:\n{b.decode(errors='replace')}")
        if on[2] != off[2]:
            print(f"  status on {on[2]}, off {off[2]}")
    print(f"{len(seeds) - len(bad)} of {len(seeds)} seeds agree")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
