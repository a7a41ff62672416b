def make_system(n, seed):
    a = []
    for i in range(1, n + 1):
        row = []
        for j in range(1, n + 1):
            row.append(10.0 + i if i == j else float((i * seed + j * 3) % 7) - 3)
        row.append(float(i * seed % 11))
        a.append(row)
    return a
def solve(a):
    n = len(a)
    for col in range(n):
        pivot = col
        r = col + 1
        while r < n:
            if abs(a[r][col]) > abs(a[pivot][col]):
                pivot = r
            r += 1
        if pivot != col:
            tmp = a[col]
            a[col] = a[pivot]
            a[pivot] = tmp
        r = col + 1
        while r < n:
            f = a[r][col] / a[col][col]
            c = col
            while c <= n:
                a[r][c] = a[r][c] - f * a[col][c]
                c += 1
            r += 1
    x = []
    for _ in range(n):
        x.append(0.0)
    r = n - 1
    while r >= 0:
        s = a[r][n]
        c = r + 1
        while c < n:
            s = s - a[r][c] * x[c]
            c += 1
        x[r] = s / a[r][r]
        r -= 1
    return x
total = 0
for _ in range(@N@):
    for k in range(1, 4):
        x = solve(make_system(6, k + 2))
        for v in x:
            total += int(v * 1000)
print(total, int(x[0] * 1000000))
