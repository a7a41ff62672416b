data = """widget,4,250
gadget,10,125
doohickey,1,1200
sprocket,7,75
gizmo,3,400
flange,12,30
bracket,5,180
"""
def sum_orders(text):
    total = 0
    rows = 0
    longest = ""
    pos = 0
    while pos < len(text):
        comma = text.index(",", pos)
        name = text[pos:comma]
        comma2 = text.index(",", comma + 1)
        qty = text[comma + 1:comma2]
        end = text.index("\n", comma2 + 1)
        price = text[comma2 + 1:end]
        pos = end + 1
        rows += 1
        total += int(qty) * int(price)
        if len(name) > len(longest):
            longest = name
    return [total, rows, longest]
check = 0
for _ in range(@N@):
    r = sum_orders(data)
    check += r[0] + r[1] + len(r[2])
print(check, r[0], r[2])
