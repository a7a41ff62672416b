local specs = {
  {"backup", 1, 0, 7}, {"email", 3, 1, 3}, {"compile", 2, 2, 6}, {"render", 2, 3, 5}, {"alert", 5, 4, 1},
  {"index", 1, 5, 4}, {"deploy", 4, 6, 3}, {"scan", 3, 8, 4}, {"report", 2, 9, 2}, {"cleanup", 1, 10, 3},
}

local Task = {}
Task.__index = Task

function Task.new(name, priority, arrival, work)
  return setmetatable({name = name, priority = priority, arrival = arrival,
    needed = work, remaining = work, finished = nil}, Task)
end

function Task:run(q)
  local used = math.min(q, self.remaining)
  self.remaining = self.remaining - used
  return used
end

local function before(a, b)
  if a.priority == b.priority then
    if a.arrival == b.arrival then return a.name < b.name end
    return a.arrival < b.arrival
  end
  return a.priority > b.priority
end

local function simulate(quantum)
  local pending = {}
  for _, s in ipairs(specs) do pending[#pending + 1] = Task.new(s[1], s[2], s[3], s[4]) end
  local ready, done = {}, {}
  local clock = 0
  while #pending > 0 or #ready > 0 do
    while #pending > 0 and pending[1].arrival <= clock do
      ready[#ready + 1] = table.remove(pending, 1)
    end
    if #ready == 0 then
      clock = clock + 1
    else
      table.sort(ready, before)
      local current = ready[1]
      clock = clock + current:run(quantum)
      if current.remaining == 0 then
        current.finished = clock
        done[#done + 1] = table.remove(ready, 1)
      end
    end
  end
  return done
end

local total = 0
local done
for _ = 1, @N@ do
  for _, q in ipairs({2, 3}) do
    done = simulate(q)
    for _, t in ipairs(done) do total = total + t.finished - t.arrival - t.needed end
    total = total + done[#done].finished
  end
end
local names = {}
for _, t in ipairs(done) do names[#names + 1] = t.name end
print(total .. " " .. table.concat(names, " "))
