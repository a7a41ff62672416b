local text = "The quick brown fox jumps over the lazy dog while the cat watches from the warm windowsill and the birds sing their morning songs in the old oak tree beside the quiet river that winds through the valley past the mill and the church and on toward the distant sea"
local function wrap(s, width)
  local lines, line = {}, ""
  for w in string.gmatch(s, "[^ ]+") do
    if #line + 1 + #w > width then
      lines[#lines + 1] = line
      line = w
    elseif line == "" then line = line .. w
    else line = line .. " " .. w end
  end
  lines[#lines + 1] = line
  return lines
end
local check, lines = 0
for _ = 1, @N@ do
  for _, width in ipairs({20, 32, 45}) do
    lines = wrap(text, width)
    check = check + #lines
    for _, l in ipairs(lines) do check = check + #l end
  end
end
print(check .. " " .. lines[1])
