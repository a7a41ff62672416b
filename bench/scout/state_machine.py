text = "let x1 = 42 + y * 7; print x1 300 z"
def tokenize(s):
    state = "space"
    words = numbers = others = 0
    for c in s:
        if state == "space":
            if c == " ":
                pass
            elif "0" <= c <= "9":
                state = "number"; numbers += 1
            elif "a" <= c <= "z":
                state = "word"; words += 1
            else:
                others += 1
        elif state == "number":
            if not ("0" <= c <= "9"):
                state = "space"
                if c != " ":
                    others += 1
        elif state == "word":
            if not ("a" <= c <= "z" or "0" <= c <= "9"):
                state = "space"
                if c != " ":
                    others += 1
    return words * 10000 + numbers * 100 + others
total = 0
for _ in range(@N@):
    total += tokenize(text)
print(total)
