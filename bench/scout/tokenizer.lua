local source = [[let total = 42 + count * 7;
if total >= 100 then print "big" else print "small";
while n < 10 do n = n + 1;
let name = "zan" + "ok";
return total - 3 * (n + 2) == limit_2;]]
local keywords = {"let", "if", "then", "else", "while", "do", "return", "print"}

local function set_of(s)
  local t = {}
  for i = 1, #s do t[s:sub(i, i)] = true end
  return t
end
local letters = set_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_")
local digits = set_of("0123456789")
local word_chars = set_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789")
local blanks = set_of(" \t\n")

local function is_keyword(w)
  for _, k in ipairs(keywords) do
    if k == w then return true end
  end
  return false
end

local function tokenize(text)
  local tokens = {}
  local i, n = 1, #text
  while i <= n do
    local c = text:sub(i, i)
    if blanks[c] then
      while i <= n and blanks[text:sub(i, i)] do i = i + 1 end
    elseif letters[c] then
      local j = i + 1
      while j <= n and word_chars[text:sub(j, j)] do j = j + 1 end
      local word = text:sub(i, j - 1)
      tokens[#tokens + 1] = is_keyword(word) and "keyword" or "name"
      tokens[#tokens + 1] = word
      i = j
    elseif digits[c] then
      local j = i + 1
      while j <= n and digits[text:sub(j, j)] do j = j + 1 end
      tokens[#tokens + 1] = "number"
      tokens[#tokens + 1] = tonumber(text:sub(i, j - 1))
      i = j
    elseif c == '"' then
      local j = text:find('"', i + 1, true)
      tokens[#tokens + 1] = "string"
      tokens[#tokens + 1] = text:sub(i + 1, j - 1)
      i = j + 1
    else
      local two = text:sub(i, i + 1)
      local op = c
      if two == ">=" or two == "<=" or two == "==" then op = two end
      tokens[#tokens + 1] = "op"
      tokens[#tokens + 1] = op
      i = i + #op
    end
  end
  return tokens
end

local function count_of(text, pat)
  local n = 0
  local pos = text:find(pat, 1, true)
  while pos do
    n = n + 1
    pos = text:find(pat, pos + #pat, true)
  end
  return n
end

local total = 0
local counts, longest
for _ = 1, @N@ do
  local tokens = tokenize(source)
  counts = {}
  longest = ""
  for k = 1, #tokens, 2 do
    local kind, value = tokens[k], tokens[k + 1]
    counts[kind] = (counts[kind] or 0) + 1
    if kind == "number" then total = total + value end
    if kind == "name" and #value > #longest then longest = value end
  end
  total = total + #tokens + count_of(source, "total") + count_of(source, "n ")
end
print(total .. " " .. counts["keyword"] .. " " .. counts["name"] .. " " .. counts["number"] .. " " ..
  counts["string"] .. " " .. counts["op"] .. " " .. longest)
