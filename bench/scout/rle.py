texts = [
    "aaaabbbcccd",
    "wwwwwwwwwwwwbwwwwwwwwwwwwbbbwwwwwwwwwwwwwwwwwwwwwwwwbwwwwwwwwwwwwww",
    "the quick brown fox",
    "zzzzzzzzzzzzzzzzzzzzyyyyyyyyyyxxxxxx......!!",
    "mississippi river banks",
]

def encode(s):
    out = []
    if not s:
        return ""
    c = s[0]
    run = 1
    for ch in s[1:]:
        if ch == c:
            run += 1
        else:
            out.append(str(run) + c)
            c = ch
            run = 1
    out.append(str(run) + c)
    return "".join(out)

def decode(s):
    out = []
    i = 0
    while i < len(s):
        j = i
        while s[j].isdigit():
            j += 1
        out.append(s[j] * int(s[i:j]))
        i = j + 1
    return "".join(out)

total = 0
for _ in range(@N@):
    for t in texts:
        e = encode(t)
        d = decode(e)
        if d != t:
            print("round trip failed", t)
        total += len(e) - len(t)
print(total, encode(texts[0]), encode(texts[-1]))
