class Counter:
    def __init__(self, start, step):
        self.n = start
        self.start = start
        self.step = step
    def bump(self):
        self.n = self.n + self.step
        return self.n
    def reset(self):
        self.n = self.start
        return self.n
def make_counter(start, step):
    return Counter(start, step)
def make_adder(k):
    return lambda x: x + k
check = 0
for _ in range(@N@):
    counters = []
    for i in range(1, 6):
        counters.append(make_counter(i * 10, i))
    for rnd in range(1, 11):
        for c in counters:
            check += c.bump()
    for c in counters:
        if c.n % 2 == 1:
            c.reset()
        check += c.n
    adders = []
    for i in range(1, 5):
        adders.append(make_adder(i))
    for a in adders:
        check += a(100)
print(check, counters[4].n)
