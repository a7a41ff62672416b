text = "the cat sat on the mat and the dog sat on the log while the cat ran to the dog and the mat stayed"
def index_words(s):
    m = {}
    i = 0
    for w in s.split(" "):
        i += 1
        b = m.get(w)
        if b is not None:
            b.append(i)
        else:
            m[w] = [i]
    return m
total = 0
for _ in range(@N@):
    m = index_words(text)
    total += len(m["the"])
    total += m["dog"][-1]
print(total, len(m))
