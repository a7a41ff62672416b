solved = "534678912672195348198342567859761423426853791713924856961537284287419635345286179"

def to_grid(text):
    grid = []
    for r in range(1, 10):
        row = []
        for c in range(1, 10):
            row.append(int(text[(r - 1) * 9 + c - 1]))
        grid.append(row)
    return grid

def group_ok(cells):
    seen = [False] * 9
    for v in cells:
        if v < 1 or v > 9 or seen[v - 1]:
            return False
        seen[v - 1] = True
    return True

def valid(grid):
    for row in grid:
        if not group_ok(row):
            return False
    for c in range(9):
        cells = []
        for row in grid:
            cells.append(row[c])
        if not group_ok(cells):
            return False
    for b in range(1, 10):
        cells = []
        r0 = int((b - 1) / 3)
        c0 = (b - 1) % 3
        for r in range(1, 4):
            for c in range(1, 4):
                cells.append(grid[r0 * 3 + r - 1][c0 * 3 + c - 1])
        if not group_ok(cells):
            return False
    return True

def swap_cells(grid, r1, c1, r2, c2):
    tmp = grid[r1 - 1][c1 - 1]
    grid[r1 - 1][c1 - 1] = grid[r2 - 1][c2 - 1]
    grid[r2 - 1][c2 - 1] = tmp

good = 0
bad = 0
for _ in range(@N@):
    grid = to_grid(solved)
    if valid(grid):
        good += 1
    else:
        bad += 1
    for k in range(1, 7):
        r = k % 9 + 1
        swap_cells(grid, r, k, r, k + 3)
        if valid(grid):
            good += 1
        else:
            bad += 1
        swap_cells(grid, r, k, r, k + 3)
    tmp = grid[0]
    grid[0] = grid[2]
    grid[2] = tmp
    if valid(grid):
        good += 1
    else:
        bad += 1
    swap_cells(grid, 1, 1, 1, 2)
    swap_cells(grid, 1, 1, 2, 1)
    if valid(grid):
        good += 1
    else:
        bad += 1
print(good, bad, grid[0][0], grid[1][0])
