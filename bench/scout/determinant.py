def make_matrix(n, k):
    m = []
    for i in range(1, n + 1):
        row = []
        for j in range(1, n + 1):
            row.append(((i * 7 + j * 3 + k) % 11 - 5) / 4.0 + (2.5 if i == j else 0.0))
        m.append(row)
    return m

def minor(m, col):
    out = []
    for row in m[1:]:
        r = list(row)
        del r[col]
        out.append(r)
    return out

def det(m):
    n = len(m)
    if n == 1:
        return m[0][0]
    if n == 2:
        return m[0][0] * m[1][1] - m[0][1] * m[1][0]
    total = 0.0
    sign = 1.0
    for j in range(n):
        total = total + sign * m[0][j] * det(minor(m, j))
        sign = -sign
    return total

matrices = [make_matrix(4, 1), make_matrix(5, 2), make_matrix(6, 3)]
total = 0.0
for _ in range(@N@):
    for m in matrices:
        total = total + det(m)
print(int(total * 1000), int(det(matrices[2]) * 1000000))
