nums = []
for i in range(1, 41):
    nums.append(i * 7 % 23)
def process(b):
    b = [x for x in b if not x % 2 == 1]
    for i in range(len(b)):
        b[i] = b[i] * 3
    s = 0
    for x in b:
        if x > 20:
            s += x
    return s
total = 0
for _ in range(@N@):
    total += process(nums)
print(total)
