-- Neovim with editors/nvim attached to quillmar-lsp: the error arrives at
-- its line, definition on a script call lands on the script, hover on <90>
-- shows its word. Run by nvim_test.sh; a failure ends nvim with status 1.
local function fail(message)
  io.stderr:write("nvim_test: " .. message .. "\n")
  vim.cmd("cquit 1")
end

local dir = vim.fn.tempname()
vim.fn.mkdir(dir, "p")
local source = dir .. "/unit.bos"
vim.fn.writefile({
  "piece base, turret;",                          -- 1
  "Aim(heading)",                                 -- 2
  "{",                                            -- 3
  "\tturn turret to y-axis <90> now;",            -- 4
  "\tcall-script Helper(heading);",               -- 5
  "\tmissing = 1;",                               -- 6
  "}",                                            -- 7
  "Helper(amount) { sleep amount; }",             -- 8
}, source)

require("quillmar").setup({ cmd = { os.getenv("QUILLMAR_LSP") } })
vim.cmd("edit " .. source)

if not vim.wait(10000, function() return #vim.diagnostic.get(0) > 0 end, 20) then
  fail("no diagnostics arrived")
end
local d = vim.diagnostic.get(0)[1]
if d.lnum ~= 5 or d.col ~= 1 or not d.message:find("missing") then
  fail(string.format("the error is at %d:%d: %s", d.lnum, d.col, d.message))
end

-- Definition: the cursor on `Helper` in the call moves to the script.
vim.api.nvim_win_set_cursor(0, { 5, 15 })
vim.lsp.buf.definition()
if not vim.wait(5000, function() return vim.api.nvim_win_get_cursor(0)[1] == 8 end, 20) then
  fail("definition left the cursor at line " .. vim.api.nvim_win_get_cursor(0)[1])
end
if vim.api.nvim_win_get_cursor(0)[2] ~= 0 then fail("definition did not land on the script's name") end

-- Hover on <90>.
vim.api.nvim_win_set_cursor(0, { 4, 24 })
local responses = vim.lsp.buf_request_sync(0, "textDocument/hover", vim.lsp.util.make_position_params(), 5000)
local text = ""
for _, response in pairs(responses or {}) do
  if response.result then text = text .. response.result.contents.value end
end
if not text:find("16380", 1, true) then fail("hover on <90> shows: " .. text) end

io.stdout:write("nvim_test: diagnostics, definition and hover as expected\n")
vim.cmd("qall!")
