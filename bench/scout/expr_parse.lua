local exprs = {"2*(3+4)-5*6/3", "((1+2)*(3+4))*5-6", "100-3*(2+8)/5", "7*7*7-(6+6)*2"}
local src, pos = "", 0
local parse_sum
local function peek_char()
  if pos <= #src then return src:sub(pos, pos) end
  return " "
end
local function parse_number()
  local n = 0
  local c = peek_char()
  while c >= "0" and c <= "9" do
    n = n * 10 + c:byte() - 48
    pos = pos + 1
    c = peek_char()
  end
  return n
end
local function parse_factor()
  if peek_char() == "(" then
    pos = pos + 1
    local v = parse_sum()
    pos = pos + 1
    return v
  end
  return parse_number()
end
local function parse_product()
  local v = parse_factor()
  local c = peek_char()
  while c == "*" or c == "/" do
    pos = pos + 1
    if c == "*" then v = v * parse_factor() else v = v // parse_factor() end
    c = peek_char()
  end
  return v
end
parse_sum = function()
  local v = parse_product()
  local c = peek_char()
  while c == "+" or c == "-" do
    pos = pos + 1
    if c == "+" then v = v + parse_product() else v = v - parse_product() end
    c = peek_char()
  end
  return v
end
local function evaluate(s) src = s; pos = 1; return parse_sum() end
local total = 0
for _ = 1, @N@ do
  for _, e in ipairs(exprs) do total = total + evaluate(e) end
end
print(total)
