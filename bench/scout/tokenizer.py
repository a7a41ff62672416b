source = """let total = 42 + count * 7;
if total >= 100 then print "big" else print "small";
while n < 10 do n = n + 1;
let name = "zan" + "ok";
return total - 3 * (n + 2) == limit_2;"""
keywords = ["let", "if", "then", "else", "while", "do", "return", "print"]
letters = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_")
digits = set("0123456789")
word_chars = letters | digits
blanks = set(" \t\n")

def tokenize(text):
    tokens = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c in blanks:
            while i < n and text[i] in blanks:
                i += 1
        elif c in letters:
            j = i + 1
            while j < n and text[j] in word_chars:
                j += 1
            word = text[i:j]
            tokens.append("keyword" if word in keywords else "name")
            tokens.append(word)
            i = j
        elif c in digits:
            j = i + 1
            while j < n and text[j] in digits:
                j += 1
            tokens.append("number")
            tokens.append(int(text[i:j]))
            i = j
        elif c == '"':
            j = text.index('"', i + 1)
            tokens.append("string")
            tokens.append(text[i + 1:j])
            i = j + 1
        else:
            two = text[i:i + 2]
            op = two if two in (">=", "<=", "==") else c
            tokens.append("op")
            tokens.append(op)
            i += len(op)
    return tokens

def count_of(text, pat):
    n = 0
    pos = text.find(pat)
    while pos >= 0:
        n += 1
        pos = text.find(pat, pos + len(pat))
    return n

total = 0
for _ in range(@N@):
    tokens = tokenize(source)
    counts = {}
    longest = ""
    for k in range(0, len(tokens), 2):
        kind, value = tokens[k], tokens[k + 1]
        counts[kind] = counts.get(kind, 0) + 1
        if kind == "number":
            total += value
        if kind == "name" and len(value) > len(longest):
            longest = value
    total += len(tokens) + count_of(source, "total") + count_of(source, "n ")
print(total, counts["keyword"], counts["name"], counts["number"], counts["string"], counts["op"], longest)
