template = "Dear $name, your order $order of $qty units ships on $day. Thank you $name! Reply to confirm order $order before $day."
customers = [["Ann", "A-100", 3, "Monday"], ["Bob", "B-220", 12, "Tuesday"], ["Cyd", "C-7", 1, "Friday"], ["Dee", "D-4410", 40, "Sunday"]]
def fill(t, c):
    s = t
    s = s.replace("$name", c[0])
    s = s.replace("$order", c[1])
    s = s.replace("$qty", str(c[2]), 1)
    s = s.replace("$day", c[3])
    return s
def count_of(s, pat):
    n = 0
    p = s.find(pat)
    while p >= 0:
        n += 1
        p = s.find(pat, p + len(pat))
    return n
check = 0
for _ in range(@N@):
    for c in customers:
        letter = fill(template, c)
        check += len(letter) + count_of(letter, "er") + count_of(letter, "on")
print(check, letter)
