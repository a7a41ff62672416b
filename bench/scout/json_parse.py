doc = """{"name": "depot", "open": true, "zones": [
  {"id": 1, "racks": [12, 7, 30], "label": "north", "cold": false},
  {"id": 2, "racks": [4, 18], "label": "south", "note": null},
  {"id": 3, "racks": [], "label": "east", "sizes": {"w": 40, "h": -15}}
], "staff": ["ann", "bo", "cy"], "budget": 125000}"""
src = ""
pos = 0
def next_char():
    global pos
    while pos <= len(src) and src[pos - 1] in " \n\t":
        pos += 1
    return src[pos - 1] if pos <= len(src) else None
def read_string():
    global pos
    pos += 1
    start = pos
    while src[pos - 1] != '"':
        pos += 1
    pos += 1
    return src[start - 1:pos - 2]
def read_number():
    global pos
    sign = 1
    n = 0
    if src[pos - 1] == "-":
        sign = -1
        pos += 1
    while pos <= len(src) and "0" <= src[pos - 1] <= "9":
        n = n * 10 + ord(src[pos - 1]) - 48
        pos += 1
    return sign * n
def read_word():
    global pos
    start = pos
    while pos <= len(src) and "a" <= src[pos - 1] <= "z":
        pos += 1
    w = src[start - 1:pos - 1]
    if w == "true":
        return True
    if w == "false":
        return False
    return None
def read_value():
    c = next_char()
    if c == "{":
        return read_object()
    if c == "[":
        return read_array()
    if c == '"':
        return read_string()
    if c == "-" or "0" <= c <= "9":
        return read_number()
    return read_word()
def read_object():
    global pos
    obj = {}
    pos += 1
    if next_char() == "}":
        pos += 1
        return obj
    while True:
        next_char()
        key = read_string()
        next_char()
        pos += 1
        obj[key] = read_value()
        if next_char() == ",":
            pos += 1
        else:
            pos += 1
            return obj
def read_array():
    global pos
    out = []
    pos += 1
    if next_char() == "]":
        pos += 1
        return out
    while True:
        out.append(read_value())
        if next_char() == ",":
            pos += 1
        else:
            pos += 1
            return out
def decode(text):
    global src, pos
    src = text
    pos = 1
    return read_value()
def walk(v):
    n = 0
    if isinstance(v, dict):
        for k, x in v.items():
            n += len(k) + walk(x)
    elif isinstance(v, list):
        n += len(v)
        for x in v:
            n += walk(x)
    elif isinstance(v, str):
        n += len(v)
    elif isinstance(v, bool):
        n += 3 if v else 2
    elif isinstance(v, int):
        n += v
    else:
        n += 1
    return n
total = 0
for _ in range(@N@):
    data = decode(doc)
    total += walk(data)
    total += len(data["zones"][0]["racks"])
print(total, data["zones"][2]["label"], data["zones"][2]["sizes"]["h"])
