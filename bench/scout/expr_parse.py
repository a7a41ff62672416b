exprs = ["2*(3+4)-5*6/3", "((1+2)*(3+4))*5-6", "100-3*(2+8)/5", "7*7*7-(6+6)*2"]
src = ""
pos = 0
def peek_char():
    return src[pos - 1] if pos <= len(src) else " "
def parse_number():
    global pos
    n = 0
    c = peek_char()
    while "0" <= c <= "9":
        n = n * 10 + ord(c) - 48
        pos += 1
        c = peek_char()
    return n
def parse_factor():
    global pos
    if peek_char() == "(":
        pos += 1
        v = parse_sum()
        pos += 1
        return v
    return parse_number()
def parse_product():
    global pos
    v = parse_factor()
    c = peek_char()
    while c == "*" or c == "/":
        pos += 1
        if c == "*":
            v = v * parse_factor()
        else:
            v = int(v / parse_factor())
        c = peek_char()
    return v
def parse_sum():
    global pos
    v = parse_product()
    c = peek_char()
    while c == "+" or c == "-":
        pos += 1
        if c == "+":
            v = v + parse_product()
        else:
            v = v - parse_product()
        c = peek_char()
    return v
def evaluate(s):
    global src, pos
    src = s
    pos = 1
    return parse_sum()
total = 0
for _ in range(@N@):
    for e in exprs:
        total += evaluate(e)
print(total)
