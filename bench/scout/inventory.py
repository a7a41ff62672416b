class Item:
    def __init__(self, name, price, qty):
        self.name = name
        self.price = price
        self.qty = qty
        self.sold = 0
    def worth(self):
        return self.price * self.qty
    def sell(self, n):
        if n <= self.qty:
            self.qty -= n
            self.sold += n
            return True
        return False
    def restock(self, n):
        self.qty += n
    def discount(self, pct):
        self.price = self.price - int(self.price * pct / 100)
class Shop:
    def __init__(self):
        self.stock = []
        self.misses = 0
    def add_item(self, name, price, qty):
        self.stock.append(Item(name, price, qty))
    def find_item(self, name):
        for it in self.stock:
            if it.name == name:
                return it
        return None
    def order(self, name, n):
        it = self.find_item(name)
        if it and it.sell(n):
            return it.price * n
        self.misses += 1
        return 0
    def worth(self):
        v = 0
        for it in self.stock:
            v += it.worth()
        return v
    def low(self, limit):
        out = []
        for it in self.stock:
            if it.qty < limit:
                out.append(it.name)
        return out
orders = ["bolt", 5, "gear", 2, "lamp", 1, "nut", 40, "belt", 3, "gear", 9, "fan", 1, "bolt", 30, "lamp", 2, "spring", 12, "nut", 25, "belt", 8]
shop = Shop()
total = 0
for _ in range(@N@):
    shop.stock = []
    shop.misses = 0
    shop.add_item("bolt", 3, 60)
    shop.add_item("nut", 1, 100)
    shop.add_item("gear", 25, 10)
    shop.add_item("belt", 18, 12)
    shop.add_item("lamp", 40, 4)
    shop.add_item("spring", 2, 50)
    income = 0
    for i in range(0, len(orders), 2):
        income += shop.order(orders[i], orders[i + 1])
    for name in shop.low(10):
        it = shop.find_item(name)
        it.restock(20)
        it.discount(10)
    total += income + shop.worth() + shop.misses
print(total, income, shop.worth(), " ".join(shop.low(25)))
