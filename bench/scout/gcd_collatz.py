def gcd(a, b):
    while b != 0:
        t = b
        b = a % b
        a = t
    return a
def collatz(n):
    steps = 0
    while n != 1:
        if n % 2 == 0:
            n = n // 2
        else:
            n = 3 * n + 1
        steps += 1
    return steps
total = 0
for _ in range(@N@):
    for i in range(1, 31):
        total += gcd(i * 12, 90) + collatz(i)
print(total)
