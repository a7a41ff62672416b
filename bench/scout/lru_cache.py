class Cache:
    def __init__(self, size):
        self.capacity = size
        self.store = {}
        self.order = []
        self.hits = 0
        self.misses = 0

    def fetch(self, key):
        v = self.store.get(key)
        if v is not None:
            self.hits += 1
            self.order.remove(key)
            self.order.append(key)
            return v
        self.misses += 1
        return None

    def keep(self, key, value):
        if len(self.order) >= self.capacity:
            del self.store[self.order.pop(0)]
        self.store[key] = value
        self.order.append(key)

seed = 42

def next_key():
    global seed
    seed = (seed * 75 + 74) % 65537
    return seed % 40

total = 0
hits = 0
for _ in range(@N@):
    cache = Cache(16)
    for i in range(200):
        k = next_key()
        v = cache.fetch(k)
        if v is None:
            v = k * k + 1
            cache.keep(k, v)
        total += v
    hits += cache.hits
    total %= 1000000007
print(total, hits, cache.misses, seed, cache.order[0])
