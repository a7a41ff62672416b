text = "Attack at Dawn, hold the Bridge until Noon!"
def caesar(s, k):
    out = ""
    for c in s:
        n = ord(c)
        if 97 <= n <= 122:
            out += chr((n - 97 + k) % 26 + 97)
        elif 65 <= n <= 90:
            out += chr((n - 65 + k) % 26 + 65)
        else:
            out += c
    return out
total = 0
for _ in range(@N@):
    r = caesar(text, 3)
    r = caesar(r, 23)
    total += len(r)
print(total, r)
