local function group(n)
  local s = tostring(n)
  local out = ""
  local k = 0
  for i = 1, #s do
    out = string.sub(s, #s - i + 1, #s - i + 1) .. out
    k = k + 1
    if k % 3 == 0 and i < #s then out = "," .. out end
  end
  return out
end
local function lpad(s, n, c) return string.rep(c, n - #s) .. s end
local function rpad(s, n) return s .. string.rep(" ", n - #s) end
local function money(cents)
  return "$" .. group((cents - cents % 100) // 100) .. "." .. lpad(tostring(cents % 100), 2, "0")
end
local items = {"rent", "food", "travel", "books", "misc", "tax"}
local function format_table(base)
  local lines = {}
  for i = 1, #items do
    local amount = base * i * i + i * 7
    lines[#lines + 1] = rpad(items[i], 8) .. "|" .. lpad(money(amount), 16, " ")
  end
  return lines
end
local check, t = 0
for _ = 1, @N@ do
  t = format_table(123457)
  for _, line in ipairs(t) do check = check + #line end
  check = check + #group(check)
end
print(check .. " " .. t[#t])
