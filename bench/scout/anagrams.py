words = [
    "listen", "silent", "enlist", "google", "inlets", "banana", "tinsel", "stone", "tones", "notes",
    "onset", "seton", "apple", "papel", "lemon", "melon", "solemn", "angel", "glean", "angle",
    "below", "elbow", "bowel", "state", "taste", "night", "thing", "cat", "act", "tac", "dusty", "study",
]

def group_words(lst):
    groups = {}
    for w in lst:
        key = "".join(sorted(w))
        g = groups.get(key)
        if g is not None:
            g.append(w)
        else:
            groups[key] = [w]
    return groups

total = 0
for _ in range(@N@):
    groups = group_words(words)
    multi = 0
    biggest = []
    big_keys = []
    for key, g in groups.items():
        if len(g) > 1:
            multi += 1
        if len(g) > len(biggest):
            biggest = g
        if len(g) >= 3:
            big_keys.append(key)
    big_keys.sort()
    total += len(groups) + multi + len(biggest) + len(big_keys)
print(total, " ".join(biggest), " ".join(big_keys))
