// A pack's three price texts from the store settings, formed exactly as the program forms them
// for its own windows: the seller's price by category, the publisher's by pack code.
import { moneyText } from './format.js';

function ownEntry(section, key) {
  if (section === null || typeof section !== 'object' || Array.isArray(section)) return undefined;
  // Own members only: a category named "constructor" must not find Object's prototype.
  return Object.prototype.hasOwnProperty.call(section, key) ? section[key] : undefined;
}

export function sellerPrice(prices, category) {
  const price = ownEntry(ownEntry(prices, 'orlim_prices'), category);
  return typeof price === 'number' && Number.isFinite(price) ? price : null;
}

export function publisherPrice(prices, code) {
  const offer = ownEntry(ownEntry(prices, 'ea_prices'), code);
  if (offer === null || typeof offer !== 'object' || Array.isArray(offer)) return null;
  const value = ownEntry(offer, 'value');
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export function priceLabels(prices, category, code) {
  const seller = typeof category === 'string' ? sellerPrice(prices, category) : null;
  const publisher = typeof code === 'string' ? publisherPrice(prices, code) : null;
  return {
    seller: seller === null ? 'Consultar' : moneyText(seller),
    publisher: publisher === null ? 'Consultar preço' : moneyText(publisher),
    saving:
      seller !== null && publisher !== null && publisher > seller
        ? `Economize ${moneyText(publisher - seller)} em relação ao preço EA informado.`
        : '',
  };
}
