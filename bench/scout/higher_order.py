def mapf(f, blk):
    out = []
    for x in blk:
        out.append(f(x))
    return out
def filter_(pred, blk):
    out = []
    for x in blk:
        if pred(x):
            out.append(x)
    return out
def fold(f, acc, blk):
    for x in blk:
        acc = f(acc, x)
    return acc
def square(x):
    return x * x
def plus(a, b):
    return a + b
nums = []
for i in range(1, 41):
    nums.append(i)
check = 0
for _ in range(@N@):
    squares = mapf(square, nums)
    evens = filter_(lambda x: x % 2 == 0, squares)
    small = filter_(lambda x: x < 500, evens)
    check += fold(plus, 0, small) + fold(lambda a, x: x if x > a else a, 0, nums) + len(evens)
print(check, len(small))
