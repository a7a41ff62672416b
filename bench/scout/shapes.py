class Shape:
    name = "shape"
    def area(self): return 0
    def perimeter(self): return 0
    def describe(self): return self.name + ":" + str(self.area()) + "/" + str(self.perimeter())
class Rect(Shape):
    name = "rect"
    def __init__(self, w=0, h=0):
        self.w = w
        self.h = h
    def area(self): return self.w * self.h
    def perimeter(self): return 2 * (self.w + self.h)
class Square(Rect):
    name = "square"
    def set_side(self, s):
        self.w = s
        self.h = s
class RightTri(Shape):
    name = "tri"
    def __init__(self, a=0, b=0):
        self.a = a
        self.b = b
    def area(self): return int(self.a * self.b / 2)
    def perimeter(self): return self.a + self.b + self.hyp()
    def hyp(self):
        c = 1
        while c * c < self.a * self.a + self.b * self.b:
            c += 1
        return c
def build(n):
    out = []
    for i in range(1, n + 1):
        k = i % 3
        if k == 0:
            out.append(Rect(i, i + 1))
        elif k == 1:
            s = Square()
            s.set_side(i)
            out.append(s)
        elif k == 2:
            out.append(RightTri(i, i + 2))
    return out
total = 0
for _ in range(@N@):
    shapes = build(12)
    for s in shapes:
        total += s.area() + s.perimeter() + len(s.describe())
print(total, shapes[11].describe())
