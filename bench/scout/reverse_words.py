text = "the quick brown fox jumps over the lazy dog and keeps running far away from home"
def rev_words(s):
    out = ""
    for w in reversed(s.split(" ")):
        if out:
            out += " "
        out += w
    return out
total = 0
for _ in range(@N@):
    r = rev_words(text)
    total += len(r)
print(total, r)
