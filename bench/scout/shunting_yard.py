exprs = [
    "12 + 34 * (5 - 2) * 7 - 8",
    "((1 + 2) * (3 + 4) - 5) * 6 + 100",
    "2 * 3 * 4 * 5 - 6 * 7 + 8 * (9 - 10)",
    "(((7)))+(8*(9+(10*11)))-42*2",
]
DIGITS = "0123456789"
OPERATORS = "+-*()"
prec = {"+": 1, "-": 1, "*": 2}
def tokenize(s):
    out = []
    i = 0
    while i < len(s):
        c = s[i]
        if c == " ":
            i += 1
        elif c in DIGITS:
            j = i
            while j < len(s) and s[j] in DIGITS:
                j += 1
            out.append(int(s[i:j]))
            i = j
        elif c in OPERATORS:
            out.append(c)
            i += 1
        else:
            break
    return out
def to_rpn(tokens):
    out = []
    ops = []
    for t in tokens:
        if isinstance(t, int):
            out.append(t)
        elif t == "(":
            ops.append(t)
        elif t == ")":
            while ops[-1] != "(":
                out.append(ops.pop())
            ops.pop()
        else:
            while ops and ops[-1] != "(" and prec[ops[-1]] >= prec[t]:
                out.append(ops.pop())
            ops.append(t)
    while ops:
        out.append(ops.pop())
    return out
def eval_rpn(rpn):
    stack = []
    for t in rpn:
        if isinstance(t, int):
            stack.append(t)
        else:
            b = stack.pop()
            a = stack.pop()
            if t == "+":
                stack.append(a + b)
            elif t == "-":
                stack.append(a - b)
            elif t == "*":
                stack.append(a * b)
    return stack[0]
total = 0
for _ in range(@N@):
    for e in exprs:
        rpn = to_rpn(tokenize(e))
        total += eval_rpn(rpn) + len(rpn)
print(total, len(rpn))
