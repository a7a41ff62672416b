local width, height = 40, 25
local Particle = {}
Particle.__index = Particle
function Particle.new(x, y, vx, vy)
  return setmetatable({x = x, y = y, vx = vx, vy = vy, bounces = 0}, Particle)
end
function Particle:move()
  self.x = self.x + self.vx
  self.y = self.y + self.vy
  if self.x < 0 or self.x >= width then
    self.vx = -self.vx
    self.x = self.x + 2 * self.vx
    self.bounces = self.bounces + 1
  end
  if self.y < 0 or self.y >= height then
    self.vy = -self.vy
    self.y = self.y + 2 * self.vy
    self.bounces = self.bounces + 1
  end
end
function Particle:near(other)
  return math.abs(self.x - other.x) <= 1 and math.abs(self.y - other.y) <= 1
end
local function make_particles(n)
  local out = {}
  for i = 1, n do
    out[#out + 1] = Particle.new(i * 7 % width, i * 11 % height, i % 5 - 2, i % 3 - 1)
  end
  return out
end
local total, ps, meetings = 0, nil, 0
for _ = 1, @N@ do
  ps = make_particles(16)
  meetings = 0
  for _ = 1, 10 do
    for _, p in ipairs(ps) do p:move() end
    for _, p in ipairs(ps) do
      for _, q in ipairs(ps) do
        if p ~= q and p:near(q) then meetings = meetings + 1 end
      end
    end
  end
  for _, p in ipairs(ps) do total = total + p.x + p.y + p.bounces end
  total = total + meetings
end
print(total .. " " .. meetings .. " " .. ps[1].x .. " " .. ps[1].y)
