class Account:
    def __init__(self, name):
        self.name = name
        self.balance = 0
        self.history = []

    def record(self, day, kind, amount):
        self.history.append((day, kind, amount))

    def deposit(self, day, amount):
        self.balance += amount
        self.record(day, "deposit", amount)

    def withdraw(self, day, amount):
        if amount > self.balance:
            self.record(day, "refused", amount)
            return False
        self.balance -= amount
        self.record(day, "withdraw", amount)
        return True

class Bank:
    def __init__(self):
        self.accounts = []

    def open(self, who, amount):
        a = Account(who)
        a.deposit(0, amount)
        self.accounts.append(a)
        return a

    def transfer(self, day, src, dst, amount):
        if src.withdraw(day, amount):
            dst.deposit(day, amount)

    def add_interest(self, day):
        for a in self.accounts:
            a.deposit(day, int(a.balance / 100))

def statement(a):
    ins = outs = refused = 0
    for entry in a.history:
        kind = entry[1]
        if kind == "deposit":
            ins += entry[2]
        elif kind == "withdraw":
            outs += entry[2]
        elif kind == "refused":
            refused += 1
    return ins, outs, refused

total = 0
for _ in range(@N@):
    bank = Bank()
    for who, amount in (("ann", 500), ("bob", 300), ("cy", 50), ("di", 1000)):
        bank.open(who, amount)
    for day in range(1, 61):
        src = bank.accounts[day % 4]
        dst = bank.accounts[(day * 3 + 1) % 4]
        if src is not dst:
            bank.transfer(day, src, dst, day * 37 % 200 + 10)
        if day % 30 == 0:
            bank.add_interest(day)
    for a in bank.accounts:
        s = statement(a)
        if s[0] - s[1] != a.balance:
            print("unbalanced", a.name)
        total += a.balance + s[2] + len(a.history)
richest = bank.accounts[0]
for a in bank.accounts:
    if a.balance > richest.balance:
        richest = a
print(total, richest.name, richest.balance)
