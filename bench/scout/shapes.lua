local Shape = {name = "shape"}
Shape.__index = Shape
function Shape:area() return 0 end
function Shape:perimeter() return 0 end
function Shape:describe() return self.name .. ":" .. self:area() .. "/" .. self:perimeter() end
local Rect = setmetatable({name = "rect"}, Shape)
Rect.__index = Rect
function Rect.new(w, h) return setmetatable({w = w or 0, h = h or 0}, Rect) end
function Rect:area() return self.w * self.h end
function Rect:perimeter() return 2 * (self.w + self.h) end
local Square = setmetatable({name = "square"}, Rect)
Square.__index = Square
function Square.new() return setmetatable({w = 0, h = 0}, Square) end
function Square:set_side(s) self.w = s; self.h = s end
local RightTri = setmetatable({name = "tri"}, Shape)
RightTri.__index = RightTri
function RightTri.new(a, b) return setmetatable({a = a, b = b}, RightTri) end
function RightTri:area() return self.a * self.b // 2 end
function RightTri:perimeter() return self.a + self.b + self:hyp() end
function RightTri:hyp()
  local c = 1
  while c * c < self.a * self.a + self.b * self.b do c = c + 1 end
  return c
end
local function build(n)
  local out = {}
  for i = 1, n do
    local k = i % 3
    if k == 0 then out[#out + 1] = Rect.new(i, i + 1)
    elseif k == 1 then local s = Square.new(); s:set_side(i); out[#out + 1] = s
    elseif k == 2 then out[#out + 1] = RightTri.new(i, i + 2)
    end
  end
  return out
end
local total, shapes = 0
for _ = 1, @N@ do
  shapes = build(12)
  for _, s in ipairs(shapes) do
    total = total + s:area() + s:perimeter() + #s:describe()
  end
end
print(total .. " " .. shapes[12]:describe())
