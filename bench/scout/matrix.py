def make_matrix(n, seed):
    m = []
    for i in range(1, n + 1):
        row = []
        for j in range(1, n + 1):
            row.append((i * seed + j) % 7)
        m.append(row)
    return m
def mat_mul(a, b):
    n = len(a)
    c = []
    for i in range(n):
        row = []
        for j in range(n):
            s = 0
            for k in range(n):
                s += a[i][k] * b[k][j]
            row.append(s)
        c.append(row)
    return c
a = make_matrix(6, 3)
b = make_matrix(6, 5)
total = 0
for _ in range(@N@):
    c = mat_mul(a, b)
    total += c[5][5]
print(total, c[0][0], c[2][3])
