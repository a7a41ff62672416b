from functools import cmp_to_key
people = [
    ["ann", 31], ["bob", 25], ["cy", 31], ["di", 19], ["ed", 44], ["flo", 25], ["gus", 37], ["hal", 19],
    ["ivy", 52], ["jo", 31], ["kim", 28], ["lee", 44], ["max", 23], ["ned", 37], ["ole", 28], ["pat", 60],
]
def older_first(a, b):
    if a[1] == b[1]:
        return -1 if a[0] < b[0] else (1 if a[0] > b[0] else 0)
    return -1 if a[1] > b[1] else 1
check = 0
for _ in range(@N@):
    s = sorted(list(people), key=cmp_to_key(older_first))
    check += s[0][1] + s[15][1]
print(check, s[0][0], s[1][0], s[15][0])
