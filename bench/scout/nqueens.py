first_found = None

def safe(cols, row, col):
    for i in range(1, row):
        c = cols[i - 1]
        if c == col or abs(c - col) == row - i:
            return False
    return True

def place(cols, row, n):
    global first_found
    if row > n:
        if first_found is None:
            first_found = list(cols)
        return 1
    count = 0
    for col in range(1, n + 1):
        if safe(cols, row, col):
            cols[row - 1] = col
            count += place(cols, row + 1, n)
    return count

total = 0
for _ in range(@N@):
    total += place([0, 0, 0, 0, 0, 0], 1, 6)
    total += place([0, 0, 0, 0, 0], 1, 5)
print(total, " ".join(str(c) for c in first_found))
