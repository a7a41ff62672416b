prices = {"bolt": 2, "nut": 1, "gear": 15, "belt": 9, "lamp": 22}
items = ["bolt", "nut", "gear", "belt", "lamp"]
class Warehouse:
    def __init__(self, name):
        self.name = name
        self.stock = {}
        self.log = []
        self.sent = 0
    def count_of(self, item):
        return self.stock.get(item, 0)
    def add_stock(self, item, n):
        self.stock[item] = self.count_of(item) + n
        self.log.append(n)
    def remove_stock(self, item, n):
        if self.count_of(item) >= n:
            self.stock[item] = self.count_of(item) - n
            self.log.append(-n)
            return True
        return False
    def value(self):
        v = 0
        for item, n in self.stock.items():
            v += n * prices[item]
        return v
    def receive(self, sender, item, n):
        self.add_stock(item, n)
        sender.sent += 1
    def ship(self, item, n, other):
        if self.remove_stock(item, n):
            other.receive(self, item, n)
            return True
        return False
def new_warehouse(name, seed):
    w = Warehouse(name)
    for i in range(1, len(items) + 1):
        w.add_stock(items[i - 1], (seed * i) % 11 + 2)
    return w
failed = 0
total = 0
for _ in range(@N@):
    houses = [new_warehouse("north", 3), new_warehouse("south", 5), new_warehouse("east", 7)]
    for i in range(1, 31):
        sender = houses[i % 3]
        to_house = houses[(i + 1) % 3]
        if not sender.ship(items[i % 5], i % 4 + 1, to_house):
            failed += 1
    for h in houses:
        total += h.value() + h.sent + len(h.log)
print(failed, total, houses[0].value(), houses[2].name)
