local phrases = {
  "A man, a plan, a canal: Panama", "No lemon, no melon", "Hello, World",
  "Was it a car or a cat I saw?", "Not a palindrome at all", "Step on no pets",
}
local letters = "abcdefghijklmnopqrstuvwxyz"
local function is_palindrome(s)
  local t = ""
  local l = s:lower()
  for i = 1, #l do
    local c = l:sub(i, i)
    if letters:find(c, 1, true) then t = t .. c end
  end
  return t == t:reverse()
end
local count = 0
for _ = 1, @N@ do
  for _, p in ipairs(phrases) do
    if is_palindrome(p) then count = count + 1 end
  end
end
print(count)
