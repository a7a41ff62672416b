def popcount(n):
    c = 0
    while n != 0:
        c += n & 1
        n >>= 1
    return c
def reverse16(n):
    r = 0
    for _ in range(16):
        r = (r << 1) | (n & 1)
        n >>= 1
    return r
def next_rand(x):
    x ^= (x & 262143) << 13
    x ^= x >> 17
    x ^= (x & 67108863) << 5
    return x & 2147483647
check = 0
seed = 2463534
for _ in range(@N@):
    x = seed
    for i in range(1, 21):
        x = next_rand(x)
        g = x ^ (x >> 1)
        check += popcount(x) + (reverse16(x & 65535) & 255) + (g & 15)
    seed += 1
print(check, x, "%08X" % x)
