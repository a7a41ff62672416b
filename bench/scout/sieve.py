def sieve(n):
    flags = [True] * (n + 1)
    count = 0
    for i in range(1, n + 1):
        if i > 1 and flags[i]:
            count += 1
            j = i * i
            while j <= n:
                flags[j] = False
                j += i
    return count
total = 0
for _ in range(@N@):
    total += sieve(1000)
print(total)
