// The login's cookie as a browser keeps it: after the address with the token
// opened the page, the browser sends its cookie to another program on
// another port of the same host as well; the page's "Log out" button ends
// the login. The test looks at what that other program saw.
// Usage: node check_login_cookie.js <base> <token> <other program's base> <evidence dir>
"use strict";
const { run, inContext } = require("./kit");

const [base, token, other, evidence] = process.argv.slice(2);

run(async (browser) =>
  inContext(browser, evidence, "login-cookie", async (page, context) => {
    await page.goto(base + "/?token=" + encodeURIComponent(token));
    await page.waitForFunction(() => document.body !== null &&
                               (document.body.getAttribute("data-vqsession") || "") !== "", null, { timeout: 60000 });
    const cookies = (await context.cookies(base)).filter((c) => c.name.startsWith("vqAccess"));
    // The other program: same host, its own port.
    await page.goto(other + "/seen");
    await page.goto(base + "/");
    await page.getByRole("button", { name: "Log out" }).click();
    const told = await page.getByRole("alert").textContent({ timeout: 60000 });
    const reopened = await page.goto(base + "/");
    return { cookies, told, reopenedStatus: reopened.status(),
             asked: await page.getByRole("heading", { name: "Log in" }).isVisible() };
  }));
