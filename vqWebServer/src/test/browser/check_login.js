// The login as a user meets it in the browser: our page asks for the access
// token, a wrong one typed is refused, the right one typed opens the page;
// in a second browser the address the server printed opens it at once. The
// token's cookie is out of reach of the page's scripts.
// Usage: node check_login.js <base> <wrong token> <token> <evidence dir>
"use strict";
const { run, inContext } = require("./kit");

const [base, wrong, token, evidence] = process.argv.slice(2);

// The page has opened with a session of its own (the login's own page, and
// the page while it loads, have none).
const opened = (page) =>
  page.waitForFunction(() => document.body !== null && (document.body.getAttribute("data-vqsession") || "") !== "",
                       null, { timeout: 60000 });

async function typed(page, text) {
  await page.getByLabel("Access token").fill(text);
  await page.getByRole("button", { name: "Log in" }).click();
}

run(async (browser) => {
  const form = await inContext(browser, evidence, "login-form", async (page) => {
    const first = await page.goto(base + "/");
    const asked = await page.getByRole("heading", { name: "Log in" }).isVisible();
    await typed(page, wrong);
    const refused = await page.getByRole("alert").textContent({ timeout: 60000 });
    await typed(page, token);
    await opened(page);
    return { firstStatus: first.status(), asked, refused, cookie: await page.evaluate(() => document.cookie) };
  });
  const address = await inContext(browser, evidence, "login-address", async (page) => {
    await page.goto(base + "/?token=" + encodeURIComponent(token));
    await opened(page);
    return { path: new URL(page.url()).pathname + new URL(page.url()).search,
             cookie: await page.evaluate(() => document.cookie) };
  });
  return { form, address };
});
