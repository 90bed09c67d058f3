-- Attaches quillmar-lsp, the language server for BOS unit scripts, to the
-- BOS sources Neovim opens (0.7 and later, no plugin needed):
--
--   require("quillmar").setup({
--     cmd = { "quillmar-lsp" },              -- the default
--     patterns = { "*.bos" },                -- add "*.h" for the units' headers
--     init_options = { includeDirs = { "/path/to/headers" },
--                      settings = { linear = 65536 } },
--   })
local M = {}

function M.setup(opts)
  opts = opts or {}
  local config = {
    name = "quillmar",
    cmd = opts.cmd or { "quillmar-lsp" },
    init_options = opts.init_options or vim.empty_dict(),
  }
  local group = vim.api.nvim_create_augroup("quillmar", { clear = true })
  vim.api.nvim_create_autocmd({ "BufRead", "BufNewFile" }, {
    group = group,
    pattern = opts.patterns or { "*.bos" },
    command = "setfiletype bos",
  })
  vim.api.nvim_create_autocmd("FileType", {
    group = group,
    pattern = "bos",
    callback = function(args)
      config.root_dir = vim.fn.fnamemodify(vim.api.nvim_buf_get_name(args.buf), ":p:h")
      if vim.lsp.start then -- 0.8 and later: one server for the sources of a folder
        vim.lsp.start(config, { bufnr = args.buf })
        return
      end
      M.client = M.client or vim.lsp.start_client(config)
      vim.lsp.buf_attach_client(args.buf, M.client)
    end,
  })
end

return M
