local function hm(h, m) return h * 60 + m end

local monday = {
  {"standup", hm(9, 0), hm(0, 15)}, {"design", hm(9, 30), hm(1, 0)}, {"lunch", hm(12, 0), hm(1, 0)},
  {"review", hm(10, 15), hm(0, 45)}, {"one-on-one", hm(14, 0), hm(0, 30)}, {"planning", hm(13, 50), hm(1, 30)},
  {"demo", hm(16, 30), hm(0, 45)}, {"retro", hm(15, 10), hm(0, 30)}, {"sync", hm(11, 5), hm(0, 20)},
  {"hiring", hm(11, 15), hm(0, 40)},
}
local tuesday = {
  {"standup", hm(9, 0), hm(0, 15)}, {"workshop", hm(9, 20), hm(2, 10)}, {"lunch", hm(12, 30), hm(0, 45)},
  {"support", hm(11, 0), hm(0, 50)}, {"budget", hm(14, 20), hm(1, 0)}, {"call", hm(15, 0), hm(0, 25)},
  {"mentoring", hm(16, 10), hm(0, 35)},
}

local function clock_text(t)
  return string.format("%d:%02d", t // 60, t % 60)
end

local function plan_day(items)
  local events = {}
  for _, it in ipairs(items) do events[#events + 1] = {it[1], it[2], it[3]} end
  table.sort(events, function(a, b) return a[2] < b[2] end)
  local conflicts, overlap, free = 0, 0, 0
  local gaps = {}
  local cursor = hm(9, 0)
  for _, ev in ipairs(events) do
    if ev[2] < cursor then
      conflicts = conflicts + 1
      overlap = overlap + cursor - ev[2]
      ev[2] = cursor
    else
      if ev[2] - cursor >= 30 then gaps[#gaps + 1] = clock_text(cursor) end
      free = free + ev[2] - cursor
    end
    cursor = ev[2] + ev[3]
  end
  if cursor < hm(17, 0) then free = free + hm(17, 0) - cursor end
  return {conflicts, overlap, free, gaps, cursor}
end

local total = 0
for _ = 1, @N@ do
  for _, day in ipairs({monday, tuesday}) do
    local r = plan_day(day)
    total = total + r[1] + r[2] + r[3] + #r[4] + r[5]
  end
end
local r = plan_day(monday)
print(total .. " " .. table.concat(r[4], " ") .. " " .. clock_text(r[5]))
