size = 12
def seed_grid():
    g = []
    for r in range(1, size + 1):
        row = []
        for c in range(1, size + 1):
            row.append(1 if (r * 7 + c * 5 + r * c) % 5 < 2 else 0)
        g.append(row)
    return g
def neighbours(g, r, c):
    n = 0
    for dr in [-1, 0, 1]:
        for dc in [-1, 0, 1]:
            if dr != 0 or dc != 0:
                rr = (r + dr + size - 1) % size + 1
                cc = (c + dc + size - 1) % size + 1
                n += g[rr - 1][cc - 1]
    return n
def step(g):
    new = []
    for r in range(1, size + 1):
        row = []
        for c in range(1, size + 1):
            n = neighbours(g, r, c)
            row.append(1 if n == 3 or (n == 2 and g[r - 1][c - 1] == 1) else 0)
        new.append(row)
    return new
def population(g):
    n = 0
    for row in g:
        for cell in row:
            n += cell
    return n
total = 0
for _ in range(@N@):
    grid = seed_grid()
    for _ in range(4):
        grid = step(grid)
        total += population(grid)
print(total, population(grid))
