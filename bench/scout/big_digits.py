def big_add(a, b):
    out = []
    carry = 0
    for i in range(max(len(a), len(b))):
        s = carry + (a[i] if i < len(a) else 0) + (b[i] if i < len(b) else 0)
        out.append(s % 10)
        carry = s // 10
    if carry > 0:
        out.append(carry)
    return out
def big_mul_small(a, n):
    out = []
    carry = 0
    for d in a:
        p = d * n + carry
        out.append(p % 10)
        carry = p // 10
    while carry > 0:
        out.append(carry % 10)
        carry = carry // 10
    return out
def big_text(a):
    s = ""
    for d in a:
        s = str(d) + s
    return s
def factorial(n):
    r = [1]
    for i in range(1, n + 1):
        r = big_mul_small(r, i)
    return r
def fib(n):
    a = [0]
    b = [1]
    for _ in range(n):
        t = big_add(a, b)
        a = b
        b = t
    return a
def digit_sum(a):
    s = 0
    for d in a:
        s += d
    return s
total = 0
for _ in range(@N@):
    f = factorial(30)
    g = fib(90)
    total += digit_sum(f) + digit_sum(g) + len(f) + len(big_text(g))
print(total, big_text(f), big_text(g))
