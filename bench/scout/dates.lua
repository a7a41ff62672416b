local MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}
local function day_time(y, m, d) return os.time{year = y, month = m, day = d, hour = 12} end
local function fmt(t)
  local d = os.date("*t", t)
  return d.day .. "-" .. MONTHS[d.month] .. "-" .. d.year
end
local function isoweekday(t)
  local w = os.date("*t", t).wday
  return (w + 5) % 7 + 1
end
local last_found
local function friday_13s(from, to)
  local n, wsum = 0, 0
  local year = from
  while year <= to do
    for m = 1, 12 do
      local d = day_time(year, m, 13)
      wsum = wsum + isoweekday(d)
      if isoweekday(d) == 5 then n = n + 1; last_found = d end
    end
    year = year + 1
  end
  return {n, wsum}
end
local function span(a, b)
  return math.floor(os.difftime(day_time(b, 1, 1), day_time(a, 1, 1)) / 86400 + 0.5)
end
local function plus_days(t, k)
  local d = os.date("*t", t)
  return day_time(d.year, d.month, d.day + k)
end
local check, r = 0
for _ = 1, @N@ do
  r = friday_13s(2016, 2025)
  check = check + r[1] + r[2] + span(2016, 2025) + os.date("*t", plus_days(last_found, 100)).yday
end
print(check .. " " .. r[1] .. " " .. fmt(last_found) .. " " .. fmt(plus_days(last_found, 100)))
