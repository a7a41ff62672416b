width = 40
height = 25
class Particle:
    def __init__(self, x, y, vx, vy):
        self.x = x
        self.y = y
        self.vx = vx
        self.vy = vy
        self.bounces = 0
    def move(self):
        self.x += self.vx
        self.y += self.vy
        if self.x < 0 or self.x >= width:
            self.vx = -self.vx
            self.x += 2 * self.vx
            self.bounces += 1
        if self.y < 0 or self.y >= height:
            self.vy = -self.vy
            self.y += 2 * self.vy
            self.bounces += 1
    def near(self, other):
        return abs(self.x - other.x) <= 1 and abs(self.y - other.y) <= 1
def make_particles(n):
    out = []
    for i in range(1, n + 1):
        out.append(Particle(i * 7 % width, i * 11 % height, i % 5 - 2, i % 3 - 1))
    return out
total = 0
for _ in range(@N@):
    ps = make_particles(16)
    meetings = 0
    for _ in range(10):
        for p in ps:
            p.move()
        for p in ps:
            for q in ps:
                if p is not q and p.near(q):
                    meetings += 1
    for p in ps:
        total += p.x + p.y + p.bounces
    total += meetings
print(total, meetings, ps[0].x, ps[0].y)
