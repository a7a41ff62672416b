dictionary = ["apple", "banana", "orange", "grape", "melon", "lemon", "cherry", "peach", "plum", "mango", "papaya", "apricot"]
typos = ["aple", "bananna", "mellon", "mnago"]
def distance(a, b):
    prev = []
    for j in range(len(b) + 1):
        prev.append(j)
    for i in range(1, len(a) + 1):
        cur = [i]
        for j in range(1, len(b) + 1):
            cost = 0 if a[i - 1] == b[j - 1] else 1
            best = prev[j - 1] + cost
            best = min(best, prev[j] + 1)
            best = min(best, cur[j - 1] + 1)
            cur.append(best)
        prev = cur
    return prev[-1]
def suggest(word):
    best = None
    best_d = 1000
    for w in dictionary:
        d = distance(word, w)
        if d < best_d:
            best = w
            best_d = d
    return best, best_d
total = 0
for _ in range(@N@):
    found = []
    for t in typos:
        s = suggest(t)
        total += s[1]
        found.append(s[0])
print(total, " ".join(found))
