hands = [
    "2H 3D 5S 9C KD", "2C 3H 4S 8C AH", "2H 4S 4C 2D 4H", "2S 8S AS QS 3S",
    "KH KD 5C 5S 9D", "TH JH QH KH AH", "7C 7D 7S 2H 9C", "3D 4C 5H 6S 7D",
    "9S 9H 9D 9C 4H", "AS AD 3C 8H JD", "6H 5D 4C 3S 2D", "QC QD 4H 4S QS",
]
rank_order = "23456789TJQKA"
def score_hand(text):
    values = []
    suits = []
    for card in text.split(" "):
        values.append(rank_order.index(card[0]) + 1)
        suits.append(card[1])
    values.sort(reverse=True)
    counts = {}
    for v in values:
        counts[v] = 1 + counts.get(v, 0)
    groups = []
    for v, n in counts.items():
        groups.append([n, v])
    groups.sort(key=lambda g: (-g[0], -g[1]))
    flush = True
    for s in suits:
        if s != suits[0]:
            flush = False
    straight = len(counts) == 5 and values[0] - values[-1] == 4
    if straight and flush:
        kind = 8
    elif groups[0][0] == 4:
        kind = 7
    elif groups[0][0] == 3 and groups[1][0] == 2:
        kind = 6
    elif flush:
        kind = 5
    elif straight:
        kind = 4
    elif groups[0][0] == 3:
        kind = 3
    elif groups[0][0] == 2 and groups[1][0] == 2:
        kind = 2
    elif groups[0][0] == 2:
        kind = 1
    else:
        kind = 0
    kind = kind * 15
    for i in range(5):
        kind = kind * 15 + (groups[i][1] if i < len(groups) else 0)
    return kind
total = 0
for _ in range(@N@):
    scored = []
    for h in hands:
        scored.append([score_hand(h), h])
    scored.sort(key=lambda s: -s[0])
    for i in range(1, len(scored) + 1):
        total += i * (scored[i - 1][0] % 1000)
print(total, scored[0][1], scored[1][1], scored[-1][1])
