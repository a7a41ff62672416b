inventory = [
    "A1", ["bolt", 120, 3],
    "B2", ["nut", 300, 1],
    "C3", ["washer", 80, 2],
    "D4", ["hinge", 15, 40],
    "E5", ["latch", 42, 25],
    "F6", ["screw", 500, 2],
    "G7", ["bracket", 60, 18],
    "H8", ["spring", 33, 7],
]
orders = ["B2", 25, "A1", 10, "Z9", 1, "C3", 30, "D4", 20, "F6", 100, "H8", 5, "E5", 40, "G7", 12, "C3", 60, "A1", 100, "Q0", 3]
def select(block, key):
    for i in range(0, len(block) - 1):
        if block[i] == key:
            return block[i + 1]
    return None
def process(inv, orders):
    db = [list(x) if isinstance(x, list) else x for x in inv]
    missing = 0
    value = 0
    for k in range(0, len(orders), 2):
        code, qty = orders[k], orders[k + 1]
        rec = select(db, code)
        if rec:
            if rec[1] >= qty:
                rec[1] -= qty
                value += qty * rec[2]
            else:
                missing += 1
        else:
            missing += 1
    low = []
    for k in range(0, len(db), 2):
        rec = db[k + 1]
        if rec[1] < 50:
            low.append(rec[0])
    return [value, missing, low]
check = 0
for _ in range(@N@):
    r = process(inventory, orders)
    check += r[0] + r[1] + len(r[2])
print(check, r[0], r[1], " ".join(r[2]))
