source = ": sq dup * ; : inc 1 + ; : sumsq sq swap sq + ; : cube dup sq * ; 3 4 sumsq 5 sq 6 inc * + 7 8 over over - rot rot + * + 2 9 sumsq dup inc drop + 3 cube swap - 10 inc inc sq +"
words = {}
def w_add(s):
    b = s.pop(); a = s.pop(); s.append(a + b)
def w_sub(s):
    b = s.pop(); a = s.pop(); s.append(a - b)
def w_mul(s):
    b = s.pop(); a = s.pop(); s.append(a * b)
def w_dup(s):
    s.append(s[-1])
def w_drop(s):
    s.pop()
def w_swap(s):
    b = s.pop(); a = s.pop(); s.append(b); s.append(a)
def w_over(s):
    s.append(s[-2])
def w_rot(s):
    a = s.pop(-3); s.append(a)
words["+"] = w_add
words["-"] = w_sub
words["*"] = w_mul
words["dup"] = w_dup
words["drop"] = w_drop
words["swap"] = w_swap
words["over"] = w_over
words["rot"] = w_rot
def run_tokens(tokens, stack):
    i = 0
    while i < len(tokens):
        t = tokens[i]
        i += 1
        if t == ":":
            name = tokens[i]
            i += 1
            body = []
            while tokens[i] != ";":
                body.append(tokens[i])
                i += 1
            i += 1
            words[name] = body
        else:
            w = words.get(t)
            if callable(w):
                w(stack)
            elif isinstance(w, list):
                run_tokens(w, stack)
            else:
                stack.append(int(t))
    return stack
total = 0
for _ in range(@N@):
    result = run_tokens(source.split(" "), [])
    for v in result:
        total += v
print(total, len(result))
