inputs = ["(a[b]{c}(d))", "((([])))[]{}", "(]", "{[()()]}((", "x(y[z]{w})v", "([{}])([{}])"]
opens = "([{"
closes = ")]}"
def balanced(s):
    stack = []
    for c in s:
        if c in opens:
            stack.append(c)
        elif c in closes:
            if not stack:
                return False
            if closes.index(c) != opens.index(stack.pop()):
                return False
    return not stack
ok = 0
for _ in range(@N@):
    for s in inputs:
        if balanced(s):
            ok += 1
print(ok)
